#include "FrmCadMDFe.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "dfe/DamdfeMDFe.h"
#include "dfe/MDFe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/EditorMDFe.h"
#include "fiscal/transport/mdfe/TransmissaoMDFe.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

QString TfrmCadMDFe::PastaRelatorios;

namespace {

const QStringList kUFs{"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR", "RJ", "RN",
                       "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

void encheCombo(QComboBox *c, db::Connection &con, const QString &sql, const QVariantHash &p = {})
{
    const QVariant atual = c->currentData();
    c->clear();
    db::Query q(con);
    q.exec(sql, p);
    while (q.next())
        c->addItem(q.field(1).asString().trimmed(), q.field(0).value());
    q.close();
    con.commit();
    const int i = c->findData(atual);
    if (i >= 0)
        c->setCurrentIndex(i);
}

void escolhe(QComboBox *c, const QVariant &v)
{
    const int i = c->findData(v);
    c->setCurrentIndex(i);
}

QString pastaRelatorios()
{
    return TfrmCadMDFe::PastaRelatorios.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio"))
                                                  : TfrmCadMDFe::PastaRelatorios;
}

void mostra(const TAvisoMDFe &a)
{
    if (a.Titulo == u"Falha")
        TDialogo::Erro(a.Titulo, a.Texto);
    else if (a.Titulo == u"Nada encontrado")
        TDialogo::Informar(a.Titulo, a.Texto);
    else
        TDialogo::Avisar(a.Titulo, a.Texto);
}

} // namespace

// ---------------------------------------------------------------- the editor

TfrmCadMDFe::TfrmCadMDFe(TDados &dados, TDmMDFe &dm, int codigo, QWidget *pai) : QDialog(pai), d_(dados), dm_(dm), codigo_(codigo)
{
    setWindowTitle(QStringLiteral("Emissão de MDFe"));
    dm_.ConfiguraMDFe();
    auto *v = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    auto rotulo = [&](const QString &t, int l, int c) { g->addWidget(new QLabel(t, this), l, c); };
    numero_ = new QLineEdit(this);
    numero_->setReadOnly(true);
    transp_ = new QComboBox(this);
    motorista_ = new QComboBox(this);
    placa_ = new QComboBox(this);
    ufIni_ = new QComboBox(this);
    ufFim_ = new QComboBox(this);
    ufIni_->addItems(kUFs);
    ufFim_->addItems(kUFs);
    cidIni_ = new QComboBox(this);
    cidFim_ = new QComboBox(this);
    tipo_ = new QComboBox(this);
    tipo_->addItems({QStringLiteral("NENHUM"), QStringLiteral("TAC"), QStringLiteral("CTC"), QStringLiteral("ETC")});
    docOrigem_ = new QComboBox(this);
    docOrigem_->addItems({QStringLiteral("NFE"), QStringLiteral("CTE")});
    cargaPropria_ = new QCheckBox(QStringLiteral("Carga Própria"), this);
    rotulo(QStringLiteral("Nº MDFe"), 0, 0);
    g->addWidget(numero_, 0, 1);
    rotulo(QStringLiteral("Transportadora"), 0, 2);
    g->addWidget(transp_, 0, 3);
    rotulo(QStringLiteral("Motorista"), 0, 4);
    g->addWidget(motorista_, 0, 5);
    rotulo(QStringLiteral("Placa Principal"), 1, 0);
    g->addWidget(placa_, 1, 1);
    rotulo(QStringLiteral("Origem do Carregamento"), 1, 2);
    auto *o = new QHBoxLayout;
    o->addWidget(ufIni_);
    o->addWidget(cidIni_, 1);
    g->addLayout(o, 1, 3);
    rotulo(QStringLiteral("Destino Final do Carregamento"), 1, 4);
    auto *dl = new QHBoxLayout;
    dl->addWidget(ufFim_);
    dl->addWidget(cidFim_, 1);
    g->addLayout(dl, 1, 5);
    rotulo(QStringLiteral("Tipo"), 2, 0);
    g->addWidget(tipo_, 2, 1);
    rotulo(QStringLiteral("Doc.Origem"), 2, 2);
    g->addWidget(docOrigem_, 2, 3);
    g->addWidget(cargaPropria_, 2, 4);
    const QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                               {{QStringLiteral("E"), d_.idEmpresa}}).toString();
    d_.Conexao.commit();
    g->addWidget(new QLabel(QStringLiteral("Emitente: ") + fantasia, this), 2, 5);
    v->addLayout(g);

    abas_ = new QTabWidget(this);
    docs_ = new QTableWidget(0, 5, this);
    docs_->setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("Chave"), QStringLiteral("Destinatário"), QStringLiteral("Valor"),
                                      QStringLiteral("Peso")});
    docs_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    docs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    abas_->addTab(docs_, QStringLiteral("Itens"));
    auto *tot = new QWidget(this);
    auto *ft = new QFormLayout(tot);
    qtdCarga_ = new QLineEdit(tot);
    unidade_ = new QComboBox(tot);
    for (const auto &[r, val] : UnidadesCargaMDFe())
        unidade_->addItem(r, val);
    valorCarga_ = new QLineEdit(tot);
    qtdDoc_ = new QLineEdit(tot);
    qtdDoc_->setReadOnly(true);
    ft->addRow(QStringLiteral("Quantidade Carga"), qtdCarga_);
    ft->addRow(QStringLiteral("Unidade Carga"), unidade_);
    ft->addRow(QStringLiteral("Valor da Carga"), valorCarga_);
    ft->addRow(QStringLiteral("Qtd. Documento"), qtdDoc_);
    abas_->addTab(tot, QStringLiteral("Totais"));
    auto *prod = new QWidget(this);
    auto *fp = new QFormLayout(prod);
    tipoCarga_ = new QComboBox(prod);
    tipoCarga_->addItems({"GranelSolido", "GranelLiquido", "Frigorificada", "Conteinerizada", "cargaGeral", "Neogranel", "PerigosaGranelSolido",
                          "PerigosaGranelLiquido", "PerigosaCargaFrigorificada", "PerigosaConteinerizada", "PerigosaCargaGeral"});
    produto_ = new QLineEdit(prod);
    codBarra_ = new QLineEdit(prod);
    codBarra_->setMaxLength(13);
    ncm_ = new QLineEdit(prod);
    ncm_->setMaxLength(8);
    fp->addRow(QStringLiteral("Tipo de Carga"), tipoCarga_);
    fp->addRow(QStringLiteral("Produto"), produto_);
    fp->addRow(QStringLiteral("Código de Barra"), codBarra_);
    fp->addRow(QStringLiteral("NCM"), ncm_);
    abas_->addTab(prod, QStringLiteral("Produto Predominante"));
    auto *adic = new QWidget(this);
    auto *fa = new QFormLayout(adic);
    categoria_ = new QComboBox(adic);
    categoria_->addItem(QString(), QVariant());
    for (const auto &cat : dfe::mdfe::categoriasVeiculo())
        categoria_->addItem(cat.rotulo, cat.valor);
    fa->addRow(QStringLiteral("Categoria Combustível"), categoria_);
    auto *indicadores = new QGroupBox(QStringLiteral("Indicadores (NT 2022.001 / NT 2024.001)"), adic);
    auto *fi = new QVBoxLayout(indicadores);
    canalVerde_ = new QCheckBox(QStringLiteral("Canal Verde"), indicadores);
    carregaPosterior_ = new QCheckBox(QStringLiteral("Permite Inclusão de DFe após emissão (Carrega Posterior)"), indicadores);
    altoDesemp_ = new QCheckBox(QStringLiteral("Alto Desempenho (ANTT)"), indicadores);
    for (QCheckBox *c : {canalVerde_, carregaPosterior_, altoDesemp_}) {
        fi->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] { mudou(); });
    }
    fa->addRow(indicadores);
    abas_->addTab(adic, QStringLiteral("Adicionais"));
    abas_->addTab(abaDetalhe(seg_, {QStringLiteral("Responsável"), QStringLiteral("CNPJ/CPF"), QStringLiteral("Nome"), QStringLiteral("Apolice")},
                             [this] { detalhe([&] { IncluirSeguradoraMDFe(d_, codigo_); }); },
                             [this] {
                                 const int r = seg_->currentRow();
                                 if (r >= 0 && seg_->item(r, 1))
                                     detalhe([&] { ExcluirDetalheMDFe(d_, QStringLiteral("MDFE_SEGURADORA"), seg_->item(r, 1)->data(Qt::UserRole).toInt()); });
                             }),
                  QStringLiteral("Seguradora"));
    segNome_ = new QLabel(this);
    abas_->addTab(abaDetalhe(averb_, {QStringLiteral("Averbação")},
                             [this] {
                                 const int r = seg_->currentRow();
                                 if (r < 0 || !seg_->item(r, 1)) {
                                     TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Escolha a seguradora na aba Seguradora."));
                                     return;
                                 }
                                 QString a;
                                 if (TDialogo::PedirTexto(QStringLiteral("Averbação"), QStringLiteral("Número da averbação"),
                                                          QStringLiteral("A averbação da seguradora ") + seg_->item(r, 2)->text() + u'.', a, 40) &&
                                     !a.trimmed().isEmpty())
                                     detalhe([&] { IncluirAverbacaoMDFe(d_, seg_->item(r, 1)->data(Qt::UserRole).toInt(), a); });
                             },
                             [this] {
                                 const int r = averb_->currentRow();
                                 if (r >= 0 && averb_->item(r, 0))
                                     detalhe([&] { ExcluirDetalheMDFe(d_, QStringLiteral("MDFE_AVERBACAO"), averb_->item(r, 0)->data(Qt::UserRole).toInt()); });
                             },
                             segNome_),
                  QStringLiteral("Averbação"));
    abas_->addTab(abaDetalhe(perc_, {QStringLiteral("UF")},
                             [this] {
                                 QString uf;
                                 const TValidarCampo valida = [](const QString &t) {
                                     return kUFs.contains(t.trimmed().toUpper())
                                                ? TEstadoCampo{QStringLiteral("UF %1.").arg(t.trimmed().toUpper()), tdSucesso, true}
                                                : TEstadoCampo{QStringLiteral("Digite a sigla de uma UF."), tdInfo, false};
                                 };
                                 if (TDialogo::PedirTexto(QStringLiteral("Percurso"), QStringLiteral("UF do percurso"),
                                                          QStringLiteral("A sigla da UF por onde o manifesto passa."), uf, 2, QString(), false, valida,
                                                          QStringLiteral("Incluir")) &&
                                     kUFs.contains(uf.trimmed().toUpper()))
                                     detalhe([&] { IncluirPercursoMDFe(d_, codigo_, uf); });
                             },
                             [this] {
                                 const int r = perc_->currentRow();
                                 if (r >= 0 && perc_->item(r, 0))
                                     detalhe([&] { ExcluirDetalheMDFe(d_, QStringLiteral("MDFE_PERCURSO"), perc_->item(r, 0)->data(Qt::UserRole).toInt()); });
                             }),
                  QStringLiteral("Percurso"));
    connect(seg_, &QTableWidget::currentCellChanged, this, [this] { carregarAverbacoes(); });
    connect(seg_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        alterarDetalhe(QStringLiteral("MDFE_SEGURADORA"), it,
                       {QString(), QStringLiteral("CNPJ"), QStringLiteral("NOME"), QStringLiteral("APOLICE")});
    });
    connect(averb_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        alterarDetalhe(QStringLiteral("MDFE_AVERBACAO"), it, {QStringLiteral("AVERBACAO")});
    });
    fisco_ = new QPlainTextEdit(this);
    contribuinte_ = new QPlainTextEdit(this);
    abas_->addTab(fisco_, QStringLiteral("Informações do Fisco"));
    abas_->addTab(contribuinte_, QStringLiteral("Informações do Contribuinte"));
    v->addWidget(abas_, 1);

    auto *b = new QHBoxLayout;
    auto botao = [&](const QString &t, auto f) {
        auto *x = new QPushButton(t, this);
        x->setAutoDefault(false);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, f);
        return x;
    };
    bGravar_ = botao(QStringLiteral("F2 | Gravar"), [this] { Gravar(); });
    bTransmitir_ = botao(QStringLiteral("F3 | Transmitir"), [this] { Transmitir(); });
    bImprimir_ = botao(QStringLiteral("F4 | Imprimir"), [this] { Imprimir(); });
    bImportar_ = botao(QStringLiteral("F5 | Importar"), [this] { Importar(); });
    botao(QStringLiteral("F6 | Destinat."), [this] { AbrirCadastro(TCadastro::Destinatario); });
    botao(QStringLiteral("F7 | Transp."), [this] { AbrirCadastro(TCadastro::Transportadora); });
    botao(QStringLiteral("F8 | Veículos"), [this] { AbrirCadastro(TCadastro::Veiculos); });
    bComplementos_ = botao(QStringLiteral("F9 | Complement."), [this] { Complementos(); });
    botao(QStringLiteral("F12 | Sair"), [this] {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            reject();
    });
    v->addLayout(b);
    resize(1180, 640);

    carregarListas();
    connect(transp_, &QComboBox::currentIndexChanged, this, [this] { carregarMotoristas(); mudou(); });
    connect(ufIni_, &QComboBox::currentIndexChanged, this, [this] { carregarCidades(ufIni_, cidIni_); mudou(); });
    connect(ufFim_, &QComboBox::currentIndexChanged, this, [this] { carregarCidades(ufFim_, cidFim_); mudou(); });
    for (QComboBox *c : {motorista_, placa_, cidIni_, cidFim_, tipo_, docOrigem_, unidade_, tipoCarga_, categoria_})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { mudou(); });
    for (QLineEdit *l : {produto_, codBarra_, ncm_, qtdCarga_, valorCarga_})
        connect(l, &QLineEdit::textEdited, this, [this] { mudou(); });
    connect(cargaPropria_, &QCheckBox::toggled, this, [this] { mudou(); });
    if (codigo_ <= 0)
        novo_ = PadroesNovoMDFe(d_);
    carregarCabecalho();
    bTransmitir_->setEnabled(false);
}

void TfrmCadMDFe::carregarListas()
{
    db::Connection &c = d_.Conexao;
    encheCombo(transp_, c, QStringLiteral("SELECT CODIGO, NOME FROM TRANSPORTADORA ORDER BY NOME"));
    encheCombo(placa_, c, QStringLiteral("SELECT PLACA, PLACA || ' - ' || COALESCE(DESCRICAO, '') FROM VEICULOS_CAVALO ORDER BY PLACA"));
    carregarMotoristas();
}

void TfrmCadMDFe::carregarMotoristas()
{
    encheCombo(motorista_, d_.Conexao, QStringLiteral("SELECT CODIGO, NOME FROM TRANSPORTADORA_MOTORISTA WHERE FK_TRANSPORTADORA = :T ORDER BY NOME"),
               {{QStringLiteral("T"), transp_->currentData().toInt()}});
}

void TfrmCadMDFe::carregarCidades(QComboBox *uf, QComboBox *cidade)
{
    encheCombo(cidade, d_.Conexao, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CIDADE WHERE UF = :UF ORDER BY DESCRICAO"),
               {{QStringLiteral("UF"), uf->currentText()}});
}

void TfrmCadMDFe::carregarCabecalho()
{
    carregando_ = true;
    QVariantHash h = novo_;
    if (codigo_ > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT * FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo_}});
        if (q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                h.insert(q.fieldName(i), q.field(i).value());
        q.close();
        d_.Conexao.commit();
    }
    auto s = [&](const char *k) { return h.value(QString::fromLatin1(k)).toString().trimmed(); };
    situacao_ = s("SITUACAO").isEmpty() ? QStringLiteral("A") : s("SITUACAO");
    numero_->setText(s("NUMERO_MDFE"));
    escolhe(transp_, h.value(QStringLiteral("FK_TRANSPORTADOR")).toInt());
    carregarMotoristas();
    escolhe(motorista_, h.value(QStringLiteral("FK_MOTORISTA")).toInt());
    escolhe(placa_, s("PLACA"));
    ufIni_->setCurrentIndex(std::max<qsizetype>(kUFs.indexOf(s("UF_INICIO")), -1));
    carregarCidades(ufIni_, cidIni_);
    escolhe(cidIni_, h.value(QStringLiteral("ID_ORIGEM")).toInt());
    ufFim_->setCurrentIndex(std::max<qsizetype>(kUFs.indexOf(s("UF_FIM")), -1));
    carregarCidades(ufFim_, cidFim_);
    escolhe(cidFim_, h.value(QStringLiteral("ID_DESTINO")).toInt());
    tipo_->setCurrentText(s("TIPO").isEmpty() ? QStringLiteral("NENHUM") : s("TIPO"));
    docOrigem_->setCurrentText(s("TIPO_MDFE").isEmpty() ? QStringLiteral("NFE") : s("TIPO_MDFE"));
    cargaPropria_->setChecked(s("CARGA_PROPRIA") == u"S");
    qtdCarga_->setText(s("QTD_CARGA"));
    escolhe(unidade_, s("UNIDADE_CARGA"));
    valorCarga_->setText(s("VALOR_CARGA"));
    qtdDoc_->setText(s("QTD_CTE"));
    tipoCarga_->setCurrentIndex(h.value(QStringLiteral("TIPO_CARGA")).toInt());
    produto_->setText(s("PRODUTO_PREDOMINANTE"));
    codBarra_->setText(s("COD_BARRA"));
    ncm_->setText(s("NCM"));
    escolhe(categoria_, h.value(QStringLiteral("CATEG_COMB_VEIC")).isNull() ? QVariant() : QVariant(h.value(QStringLiteral("CATEG_COMB_VEIC")).toInt()));
    fisco_->setPlainText(s("INFADFISCO"));
    contribuinte_->setPlainText(s("INFCPL"));
    canalVerde_->setChecked(s("IND_CANAL_VERDE") == u"S");
    carregaPosterior_->setChecked(s("IND_CARREGA_POSTERIOR") == u"S");
    altoDesemp_->setChecked(s("IND_ALTO_DESEMP") == u"S");
    carregarDocumentos();
    carregarDetalhes();
    carregando_ = false;
    AjustarTelaMDFe();
}

QWidget *TfrmCadMDFe::abaDetalhe(QTableWidget *&grade, const QStringList &rotulos, const std::function<void()> &incluir,
                                 const std::function<void()> &excluir, QLabel *cabecalho)
{
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    if (cabecalho)
        v->addWidget(cabecalho);
    grade = new QTableWidget(0, int(rotulos.size()), w);
    grade->setHorizontalHeaderLabels(rotulos);
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(grade, 1);
    auto *b = new QHBoxLayout;
    auto *inc = new QPushButton(QStringLiteral("Incluir"), w);
    auto *exc = new QPushButton(QStringLiteral("Excluir"), w);
    for (QPushButton *x : {inc, exc}) {
        x->setAutoDefault(false);
        b->addWidget(x);
    }
    b->addStretch();
    v->addLayout(b);
    connect(inc, &QPushButton::clicked, this, incluir);
    connect(exc, &QPushButton::clicked, this, [excluir] {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Excluir o registro escolhido?")))
            excluir();
    });
    abasDetalhe_ << w;
    return w;
}

template <typename F> void TfrmCadMDFe::detalhe(F &&f)
{
    try {
        f();
    } catch (const TAvisoMDFe &a) {
        mostra(a);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    carregarDetalhes();
}

void TfrmCadMDFe::alterarDetalhe(const QString &tabela, QTableWidgetItem *it, const QStringList &colunas)
{
    if (carregando_ || !it || it->column() >= colunas.size() || colunas[it->column()].isEmpty())
        return;
    QTableWidget *g = it->tableWidget();
    const QTableWidgetItem *chave = g->item(it->row(), tabela == u"MDFE_AVERBACAO" ? 0 : 1);
    if (!chave)
        return;
    const int codigo = chave->data(Qt::UserRole).toInt();
    try {
        AlterarDetalheMDFe(d_, tabela, codigo, colunas[it->column()], it->text());
    } catch (const TAvisoMDFe &a) {
        mostra(a);
        carregarDetalhes();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmCadMDFe::carregarDetalhes()
{
    const bool antes = carregando_;
    carregando_ = true;
    const int linhaSeg = seg_->currentRow();
    seg_->setRowCount(0);
    perc_->setRowCount(0);
    if (codigo_ > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, RESPONSAVEL, CNPJ, NOME, APOLICE FROM MDFE_SEGURADORA WHERE FK_MDFE = :C ORDER BY CODIGO"),
               {{QStringLiteral("C"), codigo_}});
        while (q.next()) {
            const int r = seg_->rowCount();
            const int codigo = int(q.field(0).asInt());
            seg_->insertRow(r);
            auto *resp = new QComboBox(seg_);
            resp->addItems({QStringLiteral("Emitente"), QStringLiteral("Tomador")});
            resp->setCurrentIndex(q.field(1).asString().trimmed().compare(u"Tomador", Qt::CaseInsensitive) == 0 ? 1 : 0);
            resp->setEnabled(situacao_ == u"A");
            connect(resp, &QComboBox::currentTextChanged, this, [this, codigo](const QString &t) {
                detalhe([&] { AlterarDetalheMDFe(d_, QStringLiteral("MDFE_SEGURADORA"), codigo, QStringLiteral("RESPONSAVEL"), t); });
            });
            seg_->setCellWidget(r, 0, resp);
            for (int c = 1; c <= 3; ++c) {
                auto *it = new QTableWidgetItem(q.field(c + 1).asString().trimmed());
                it->setData(Qt::UserRole, codigo);
                seg_->setItem(r, c, it);
            }
        }
        q.close();
        db::Query p(d_.Conexao);
        p.exec(QStringLiteral("SELECT CODIGO, UF FROM MDFE_PERCURSO WHERE FK_MDFE_MASTER = :C ORDER BY CODIGO"), {{QStringLiteral("C"), codigo_}});
        while (p.next()) {
            const int r = perc_->rowCount();
            perc_->insertRow(r);
            auto *it = new QTableWidgetItem(p.field(1).asString().trimmed().toUpper());
            it->setData(Qt::UserRole, int(p.field(0).asInt()));
            it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            perc_->setItem(r, 0, it);
        }
        p.close();
        d_.Conexao.commit();
    }
    if (seg_->rowCount() > 0)
        seg_->setCurrentCell(std::clamp(linhaSeg, 0, seg_->rowCount() - 1), 1);
    carregando_ = antes;
    carregarAverbacoes();
}

void TfrmCadMDFe::carregarAverbacoes()
{
    const bool antes = carregando_;
    carregando_ = true;
    averb_->setRowCount(0);
    const int r = seg_->currentRow();
    const QTableWidgetItem *s = r >= 0 ? seg_->item(r, 1) : nullptr;
    segNome_->setText(s ? QStringLiteral("Seguradora: ") + seg_->item(r, 2)->text() : QStringLiteral("Seguradora: (escolha na aba Seguradora)"));
    if (s) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, AVERBACAO FROM MDFE_AVERBACAO WHERE FK_MDFE_SEGURADORA = :S ORDER BY CODIGO"),
               {{QStringLiteral("S"), s->data(Qt::UserRole).toInt()}});
        while (q.next()) {
            const int i = averb_->rowCount();
            averb_->insertRow(i);
            auto *it = new QTableWidgetItem(q.field(1).asString().trimmed());
            it->setData(Qt::UserRole, int(q.field(0).asInt()));
            averb_->setItem(i, 0, it);
        }
        q.close();
        d_.Conexao.commit();
    }
    carregando_ = antes;
}

void TfrmCadMDFe::carregarDocumentos()
{
    docs_->setRowCount(0);
    if (codigo_ <= 0)
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT MD.NUMERO, MD.CHAVE, DE.NOME, MD.VALOR, MD.PESO FROM MDFE_DETALHE MD "
                          "LEFT JOIN CTE_DESTINATARIO DE ON DE.CODIGO = MD.FK_DESTINATARIO WHERE MD.FK_MDFE_MASTER = :C ORDER BY MD.CODIGO"),
           {{QStringLiteral("C"), codigo_}});
    while (q.next()) {
        const int r = docs_->rowCount();
        docs_->insertRow(r);
        for (int i = 0; i < 5; ++i)
            docs_->setItem(r, i, new QTableWidgetItem(q.field(i).asString()));
    }
    q.close();
    d_.Conexao.commit();
}

void TfrmCadMDFe::AjustarTelaMDFe()
{
    const TEstadoTelaMDFe e = ::AjustarTelaMDFe(situacao_);
    if (!e.Gravar)
        bGravar_->setEnabled(false);
    bImprimir_->setEnabled(e.Imprimir);
    bImportar_->setEnabled(e.Editar);
    for (QWidget *w : std::initializer_list<QWidget *>{transp_, motorista_, placa_, ufIni_, cidIni_, ufFim_, cidFim_, tipo_, docOrigem_,
                                                       cargaPropria_, qtdCarga_, unidade_, valorCarga_, fisco_, contribuinte_,
                                                       canalVerde_, carregaPosterior_, altoDesemp_})
        w->setEnabled(e.Editar);
    for (QWidget *w : std::as_const(abasDetalhe_))
        w->setEnabled(e.Editar);
}

void TfrmCadMDFe::mudou()
{
    if (carregando_)
        return;
    bTransmitir_->setEnabled(false);
    if (situacao_ != u"T")
        bGravar_->setEnabled(true);
}

QVariantHash TfrmCadMDFe::valores() const
{
    QVariantHash v{{QStringLiteral("FK_TRANSPORTADOR"), transp_->currentData().isValid() ? transp_->currentData().toInt() : 0},
                   {QStringLiteral("FK_MOTORISTA"), motorista_->currentData()},
                   {QStringLiteral("PLACA"), placa_->currentData().toString()},
                   {QStringLiteral("UF_INICIO"), ufIni_->currentText()},
                   {QStringLiteral("ID_ORIGEM"), cidIni_->currentData()},
                   {QStringLiteral("UF_FIM"), ufFim_->currentText()},
                   {QStringLiteral("ID_DESTINO"), cidFim_->currentData()},
                   {QStringLiteral("TIPO"), tipo_->currentText()},
                   {QStringLiteral("TIPO_MDFE"), docOrigem_->currentText()},
                   {QStringLiteral("CARGA_PROPRIA"), cargaPropria_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("UNIDADE_CARGA"), unidade_->currentData().toString()},
                   {QStringLiteral("TIPO_CARGA"), tipoCarga_->currentIndex()},
                   {QStringLiteral("PRODUTO_PREDOMINANTE"), produto_->text().trimmed()},
                   {QStringLiteral("COD_BARRA"), codBarra_->text().trimmed()},
                   {QStringLiteral("NCM"), ncm_->text().trimmed()},
                   {QStringLiteral("CATEG_COMB_VEIC"), categoria_->currentData()},
                   {QStringLiteral("INFADFISCO"), fisco_->toPlainText()},
                   {QStringLiteral("INFCPL"), contribuinte_->toPlainText()},
                   {QStringLiteral("IND_CANAL_VERDE"), canalVerde_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("IND_CARREGA_POSTERIOR"), carregaPosterior_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("IND_ALTO_DESEMP"), altoDesemp_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")}};
    if (const auto q = TDialogo::LerValor(qtdCarga_->text()))
        v.insert(QStringLiteral("QTD_CARGA"), QVariant::fromValue(*q));
    if (const auto q = TDialogo::LerValor(valorCarga_->text()))
        v.insert(QStringLiteral("VALOR_CARGA"), QVariant::fromValue(*q));
    return v;
}

bool TfrmCadMDFe::Gravar()
{
    try {
        QVariantHash v = valores();
        if (codigo_ <= 0) {
            QVariantHash n = novo_;
            for (auto it = v.cbegin(); it != v.cend(); ++it)
                n.insert(it.key(), it.value());
            codigo_ = InserirMDFe(d_, n);
        } else if (situacao_ == u"A") {
            QStringList sets;
            for (auto it = v.cbegin(); it != v.cend(); ++it)
                sets << it.key() + QStringLiteral(" = :") + it.key();
            v.insert(QStringLiteral("CODIGO_MDFE"), codigo_);
            d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET %1 WHERE CODIGO = :CODIGO_MDFE").arg(sets.join(u',')), v);
            d_.Conexao.commit();
        }
    } catch (const TAvisoMDFe &a) {
        mostra(a);
        return false;
    }
    carregarCabecalho();
    const QString falta = TesteGravacaoMDFe(d_.Conexao, codigo_);
    if (!falta.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), falta);
        return false;
    }
    bGravar_->setEnabled(false);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("MDFe gravado com sucesso!"));
    bTransmitir_->setEnabled(true);
    return true;
}

void TfrmCadMDFe::Transmitir()
{
    bTransmitir_->setEnabled(false);
    const QString placa = placa_->currentData().toString();
    if (PlacaComMDFeEmAberto(d_.Conexao, placa, d_.idEmpresa, codigo_) &&
        !TDialogo::Confirmar(QStringLiteral("Atenção"), PerguntaPlacaEmAberto(placa))) {
        bTransmitir_->setEnabled(true);
        return;
    }
    if (ExigePagamentoMDFe(d_.Conexao, tipo_->currentText(), codigo_) &&
        !TDialogo::Confirmar(QStringLiteral("Atenção"), PerguntaPagamento(tipo_->currentText()))) {
        bTransmitir_->setEnabled(true);
        return;
    }
    TTransmissaoMDFe t(dm_, d_);
    try {
        const auto r = t.Transmitir(codigo_);
        carregarCabecalho();
        switch (r.desfecho) {
        case TResultadoTransmissaoMDFe::Desfecho::Autorizado:
            TDialogo::Sucesso(QStringLiteral("Pronto"), r.Mensagem());
            break;
        case TResultadoTransmissaoMDFe::Desfecho::JaTransmitido:
            TDialogo::Avisar(QStringLiteral("Atenção"), r.Mensagem());
            break;
        case TResultadoTransmissaoMDFe::Desfecho::Recusado:
            // a refusal: its status, and for 686 the authority's reason after "Motivo:"
            TDialogo::Avisar(QStringLiteral("Atenção"),
                             r.Mensagem() + (r.cStat == 686 ? QStringLiteral("\nMotivo:") + r.xMotivo : QString()));
            bTransmitir_->setEnabled(true);
            break;
        case TResultadoTransmissaoMDFe::Desfecho::SemResposta:
            TDialogo::Avisar(QStringLiteral("Atenção"), r.Mensagem());
            bTransmitir_->setEnabled(true);
            break;
        }
    } catch (const dfe::mdfe::ErroMontagem &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("ERRO:") + QString::fromUtf8(e.what()));
        bTransmitir_->setEnabled(true);
    }
}

void TfrmCadMDFe::Imprimir()
{
    if (situacao_ != u"T")
        return;
    try {
        TTransmissaoMDFe t(dm_, d_);
        const QString pdf = t.GravarPdf(codigo_, pastaRelatorios());
        const QByteArray xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM MDFE_MASTER WHERE CODIGO = :C"),
                                                 {{QStringLiteral("C"), codigo_}}).toString().toUtf8();
        d_.Conexao.commit();
        dfe::mdfe::OpcoesDamdfe o;
        o.pastaRelatorios = pastaRelatorios();
        o.sistema = dm_.Config().Sistema;
        dfe::mdfe::relatorioDamdfe(dfe::mdfe::leMDFe(xml), o).visualizar(this, QStringLiteral("DAMDFE"));
        Q_UNUSED(pdf);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmCadMDFe::Importar()
{
    if (codigo_ <= 0 && !Gravar() && codigo_ <= 0)
        return;
    TfrmImportarMDFe f(d_, codigo_, this);
    f.exec();
    carregarCabecalho();
    mudou();
}

void TfrmCadMDFe::Complementos()
{
    const auto [titulo, texto] = TesteComplementosMDFe(d_.Conexao, codigo_);
    if (!texto.isEmpty()) {
        TDialogo::Avisar(titulo, texto);
        return;
    }
    TfrmCadMDFeComplementos::Editar(d_, codigo_, this);
}

void TfrmCadMDFe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: if (bGravar_->isEnabled()) Gravar(); return;
    case Qt::Key_F3: if (bTransmitir_->isEnabled()) Transmitir(); return;
    case Qt::Key_F4: if (bImprimir_->isEnabled()) Imprimir(); return;
    case Qt::Key_F6: AbrirCadastro(TCadastro::Destinatario); return;
    case Qt::Key_F7: AbrirCadastro(TCadastro::Transportadora); return;
    case Qt::Key_F8: AbrirCadastro(TCadastro::Veiculos); return;
    case Qt::Key_F5: if (bImportar_->isEnabled()) Importar(); return;
    case Qt::Key_F9: Complementos(); return;
    case Qt::Key_F12: reject(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- the complements

void TfrmCadMDFeComplementos::Editar(TDados &dados, int ACodMDFeMaster, QWidget *pai)
{
    TfrmCadMDFeComplementos f(dados, ACodMDFeMaster, pai);
    try {
        f.CarregarComplementos();
    } catch (const TAvisoMDFe &a) {
        mostra(a);
        return;
    }
    f.exec();
}

TfrmCadMDFeComplementos::TfrmCadMDFeComplementos(TDados &dados, int codigo, QWidget *pai)
    : QDialog(pai), d_(dados), codigo_(codigo), comp_(std::make_unique<TComplementosMDFe>(dados, codigo))
{
    setWindowTitle(QStringLiteral("Complementos MDFe (Vale-Pedágio / Lacres / Lotação / Pagamento)"));
    resize(900, 520);
}

TfrmCadMDFeComplementos::~TfrmCadMDFeComplementos() = default;

QTableWidget *TfrmCadMDFeComplementos::tabela(const QString &titulo, const QString &sql, const QStringList &colunas,
                                              const QStringList &rotulos, const QString &tabelaBanco,
                                              const std::function<int()> &adicionar, const QString &pergunta)
{
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    auto *g = new QTableWidget(0, colunas.size(), w);
    g->setHorizontalHeaderLabels(rotulos);
    g->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(g);
    auto *b = new QHBoxLayout;
    auto *mais = new QPushButton(QStringLiteral("+ Adicionar"), w);
    auto *menos = new QPushButton(QStringLiteral("- Excluir"), w);
    mais->setAutoDefault(false);
    menos->setAutoDefault(false);
    mais->setEnabled(!comp_->SomenteLeitura());
    menos->setEnabled(!comp_->SomenteLeitura());
    b->addWidget(mais);
    b->addWidget(menos);
    b->addStretch();
    v->addLayout(b);
    abas_->addTab(w, titulo);
    listas_.append({g, sql, tabelaBanco, colunas});
    connect(mais, &QPushButton::clicked, this, [this, adicionar] {
        try {
            adicionar();
            d_.Conexao.commit();
        } catch (const TAvisoMDFe &a) {
            mostra(a);
        }
        recarregar();
    });
    connect(menos, &QPushButton::clicked, this, [this, g, tabelaBanco, pergunta] {
        const int r = g->currentRow();
        if (r < 0 || !TDialogo::Confirmar(QStringLiteral("Confirmação"), pergunta))
            return;
        const int cod = g->item(r, 0)->data(Qt::UserRole).toInt();
        if (tabelaBanco == u"MDFE_PAGTO")
            comp_->ExcluirPagamento(cod);
        else
            comp_->Excluir(tabelaBanco, cod);
        recarregar();
    });
    connect(g, &QTableWidget::cellChanged, this, [this, g, tabelaBanco, colunas](int r, int c) {
        if (carregando_ || comp_->SomenteLeitura())
            return;
        const int cod = g->item(r, 0)->data(Qt::UserRole).toInt();
        comp_->Alterar(tabelaBanco, cod, colunas[c], g->item(r, c)->text());
    });
    if (comp_->SomenteLeitura())
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

void TfrmCadMDFeComplementos::CarregarComplementos()
{
    comp_->CarregarComplementos();
    auto *v = new QVBoxLayout(this);
    abas_ = new QTabWidget(this);
    v->addWidget(abas_);
    const QString m = QString::number(codigo_);
    tabela(QStringLiteral("CIOT"), QStringLiteral("SELECT CODIGO, CIOT, CNPJCPF FROM MDFE_CIOT WHERE FK_MDFE_MASTER = ") + m,
           {"CIOT", "CNPJCPF"}, {QStringLiteral("CIOT (12 dígitos)"), QStringLiteral("CNPJ / CPF do Contratante")}, QStringLiteral("MDFE_CIOT"),
           [this] { return comp_->AdicionarCIOT(); }, QStringLiteral("Excluir este CIOT?"));
    tabela(QStringLiteral("Vale-Pedágio"),
           QStringLiteral("SELECT CODIGO, CNPJ_FORN, CNPJ_PG, N_COMPRA, V_VALE_PED, TP_VALE_PED FROM MDFE_VALE_PEDAGIO WHERE FK_MDFE_MASTER = ") + m,
           {"CNPJ_FORN", "CNPJ_PG", "N_COMPRA", "V_VALE_PED", "TP_VALE_PED"},
           {QStringLiteral("CNPJ Fornecedor"), QStringLiteral("CNPJ Pagador"), QStringLiteral("Nº Compra"), QStringLiteral("Valor"),
            QStringLiteral("Tipo (0 Nenhum, 1 TAG, 4 Leitura Placa)")},
           QStringLiteral("MDFE_VALE_PEDAGIO"), [this] { return comp_->AdicionarValePedagio(); }, QStringLiteral("Excluir este vale-pedágio?"));
    tabela(QStringLiteral("Lacres"), QStringLiteral("SELECT CODIGO, TIPO, N_LACRE FROM MDFE_LACRES WHERE FK_MDFE_MASTER = ") + m, {"TIPO", "N_LACRE"},
           {QStringLiteral("Tipo (0 Rodoviário, 1 Unidade Transp., 2 Unidade Carga)"), QStringLiteral("Nº Lacre")}, QStringLiteral("MDFE_LACRES"),
           [this] { return comp_->AdicionarLacre(); }, QStringLiteral("Excluir este lacre?"));
    auto *lot = new QWidget(this);
    auto *fl = new QFormLayout(lot);
    for (const auto &[col, rot] : {std::pair{"ORIG_CNPJ_CPF", "Carregamento - CNPJ / CPF"}, std::pair{"ORIG_CEP", "Carregamento - CEP"},
                                   std::pair{"ORIG_UF", "Carregamento - UF"}, std::pair{"DEST_CNPJ_CPF", "Descarga - CNPJ / CPF"},
                                   std::pair{"DEST_CEP", "Descarga - CEP"}, std::pair{"DEST_UF", "Descarga - UF"}}) {
        auto *e = new QLineEdit(lot);
        e->setEnabled(!comp_->SomenteLeitura());
        const QString c = QString::fromLatin1(col);
        e->setText(d_.Conexao.scalar(QStringLiteral("SELECT %1 FROM MDFE_LOTACAO WHERE FK_MDFE_MASTER = :M").arg(c),
                                     {{QStringLiteral("M"), codigo_}}).toString());
        connect(e, &QLineEdit::textEdited, this, [this, c](const QString &t) {
            comp_->AlterarLotacao(c, c.endsWith(u"_CEP") ? QVariant(dfe::mdfe::soDigitos(t).toInt()) : QVariant(t));
        });
        fl->addRow(QString::fromUtf8(rot), e);
        lotacao_.insert(c, e);
    }
    d_.Conexao.commit();
    auto *salvar = new QPushButton(QStringLiteral("Salvar Lotação"), lot);
    salvar->setEnabled(!comp_->SomenteLeitura());
    connect(salvar, &QPushButton::clicked, this, [this] {
        comp_->SalvarLotacao();
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Lotação salva."));
    });
    fl->addRow(salvar);
    abas_->addTab(lot, QStringLiteral("Lotação"));
    pagto_ = tabela(QStringLiteral("Pagamento"),
                    QStringLiteral("SELECT CODIGO, X_NOME, CPF_CNPJ, V_CONTRATO, IND_PAG, IND_ALTO_DESEMP, IND_ANTECIPA_ADIANT FROM MDFE_PAGTO "
                                   "WHERE FK_MDFE_MASTER = ") + m,
                    {"X_NOME", "CPF_CNPJ", "V_CONTRATO", "IND_PAG", "IND_ALTO_DESEMP", "IND_ANTECIPA_ADIANT"},
                    {QStringLiteral("Nome Responsável"), QStringLiteral("CPF / CNPJ"), QStringLiteral("V. Contrato"), QStringLiteral("Ind.Pag"),
                     QStringLiteral("Alto Des."), QStringLiteral("Antecipa")},
                    QStringLiteral("MDFE_PAGTO"), [this] { return comp_->AdicionarPagamento(); },
                    QStringLiteral("Excluir este pagamento (e seus componentes/banco)?"));
    auto pagamentoAtual = [this] {
        const int r = pagto_->currentRow();
        return r >= 0 && pagto_->item(r, 0) ? pagto_->item(r, 0)->data(Qt::UserRole).toInt() : 0;
    };
    tabela(QStringLiteral("Componentes do Valor"), QString(), {"TP_COMP", "V_COMP", "X_COMP"},
           {QStringLiteral("Tipo (0 Vale Pedágio, 1 Impostos, 2 Despesas, 3 Frete, 4 Outros)"), QStringLiteral("Valor"), QStringLiteral("Descrição")},
           QStringLiteral("MDFE_PAGTO_COMP"), [this, pagamentoAtual] { return comp_->AdicionarComponente(pagamentoAtual()); },
           QStringLiteral("Excluir este componente?"));
    tabela(QStringLiteral("Dados Bancários"), QString(), {"COD_BANCO", "COD_AGENCIA", "CNPJ_IPEF", "PIX"},
           {QStringLiteral("Cód. Banco"), QStringLiteral("Agência"), QStringLiteral("CNPJ IPEF"), QStringLiteral("PIX")},
           QStringLiteral("MDFE_PAGTO_BANCO"), [this, pagamentoAtual] { return comp_->AdicionarBanco(pagamentoAtual()); },
           QStringLiteral("Excluir dados bancários?"));
    connect(pagto_, &QTableWidget::currentCellChanged, this, [this] { recarregarPagamento(); });
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setDefault(true);
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(fechar, 0, Qt::AlignRight);
    recarregar();
}

void TfrmCadMDFeComplementos::recarregar()
{
    carregando_ = true;
    const int pagAtual = pagto_ ? pagto_->currentRow() : -1;
    for (const Lista &l : listas_) {
        if (l.sql.isEmpty())
            continue;
        l.grade->setRowCount(0);
        db::Query q(d_.Conexao);
        q.exec(l.sql);
        while (q.next()) {
            const int r = l.grade->rowCount();
            l.grade->insertRow(r);
            for (int i = 0; i < l.colunas.size(); ++i) {
                auto *it = new QTableWidgetItem(q.field(i + 1).asString());
                it->setData(Qt::UserRole, q.field(0).asInt());
                l.grade->setItem(r, i, it);
            }
        }
        q.close();
    }
    d_.Conexao.commit();
    if (pagto_ && pagAtual >= 0 && pagAtual < pagto_->rowCount())
        pagto_->setCurrentCell(pagAtual, 0);
    carregando_ = false;
    recarregarPagamento();
}

void TfrmCadMDFeComplementos::recarregarPagamento()
{
    const int r = pagto_ ? pagto_->currentRow() : -1;
    const int pag = r >= 0 && pagto_->item(r, 0) ? pagto_->item(r, 0)->data(Qt::UserRole).toInt() : 0;
    carregando_ = true;
    for (const Lista &l : listas_) {
        if (!l.sql.isEmpty())
            continue;
        l.grade->setRowCount(0);
        if (pag <= 0)
            continue;
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, %1 FROM %2 WHERE FK_MDFE_PAGTO = :P ORDER BY CODIGO").arg(l.colunas.join(u','), l.tabela),
               {{QStringLiteral("P"), pag}});
        while (q.next()) {
            const int n = l.grade->rowCount();
            l.grade->insertRow(n);
            for (int i = 0; i < l.colunas.size(); ++i) {
                auto *it = new QTableWidgetItem(q.field(i + 1).asString());
                it->setData(Qt::UserRole, q.field(0).asInt());
                l.grade->setItem(n, i, it);
            }
        }
        q.close();
    }
    d_.Conexao.commit();
    carregando_ = false;
}

void TfrmCadMDFeComplementos::done(int r)
{
    try {
        comp_->Fechar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    QDialog::done(r);
}

// ---------------------------------------------------------------- the import

TfrmImportarMDFe::TfrmImportarMDFe(TDados &dados, int codigoMDFe, QWidget *pai) : QDialog(pai), d_(dados), codigo_(codigoMDFe)
{
    setWindowTitle(QStringLiteral("MDFe - Importar"));
    auto *f = new QGridLayout(this);
    tipo_ = new QComboBox(this);
    tipo_->addItems({QStringLiteral("CTE"), QStringLiteral("NFE")});
    tipo_->setCurrentText(QStringLiteral("NFE"));
    lerXml_ = new QCheckBox(QStringLiteral("Ler XML"), this);
    empresa_ = new QComboBox(this);
    encheCombo(empresa_, d_.Conexao, QStringLiteral("SELECT CODIGO, RAZAO FROM EMPRESA ORDER BY RAZAO"));
    escolhe(empresa_, d_.idEmpresa);
    numero_ = new QLineEdit(this);
    numero_->setValidator(nullptr);
    caminho_ = new QLineEdit(this);
    procurar_ = new QPushButton(QStringLiteral("..."), this);
    rotulo_ = new QLabel(QStringLiteral("Empresa"), this);
    f->addWidget(new QLabel(QStringLiteral("Tipo"), this), 0, 0);
    f->addWidget(tipo_, 0, 1);
    f->addWidget(lerXml_, 0, 2);
    f->addWidget(rotulo_, 1, 0);
    f->addWidget(empresa_, 1, 1);
    f->addWidget(caminho_, 1, 1);
    f->addWidget(procurar_, 1, 2);
    auto *rn = new QLabel(QStringLiteral("Número"), this);
    f->addWidget(rn, 2, 0);
    f->addWidget(numero_, 2, 1);
    auto *imp = new QPushButton(QStringLiteral("F2 Importar"), this);
    auto *sair = new QPushButton(QStringLiteral("Esc Sair"), this);
    f->addWidget(imp, 3, 1);
    f->addWidget(sair, 3, 2);
    connect(lerXml_, &QCheckBox::toggled, this, [this, rn] { AjustarModo(); rn->setVisible(!lerXml_->isChecked()); });
    connect(procurar_, &QPushButton::clicked, this, [this] {
        const QString a = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir"), QString(), QStringLiteral("XML (*.xml)"));
        if (!a.isEmpty())
            caminho_->setText(a);
    });
    connect(imp, &QPushButton::clicked, this, [this] { Importar(); accept(); });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    AjustarModo();
}

void TfrmImportarMDFe::AjustarModo()
{
    const bool xml = lerXml_->isChecked();
    procurar_->setEnabled(xml);
    caminho_->setVisible(xml);
    empresa_->setVisible(!xml);
    numero_->setVisible(!xml);
    rotulo_->setText(xml ? QStringLiteral("Caminho") : QStringLiteral("Empresa"));
}

bool TfrmImportarMDFe::Importar()
{
    TImportacaoMDFe imp(d_, codigo_);
    try {
        if (lerXml_->isChecked())
            imp.ImportarDoXml(tipo_->currentText(), caminho_->text(), d_.idEmpresa);
        else
            imp.ImportarDoBanco(tipo_->currentText(), empresa_->currentData().toInt(), numero_->text().toInt());
        return true;
    } catch (const TAvisoMDFe &a) {
        mostra(a);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    return false;
}

std::function<void(TDados &, TfrmCadMDFe::TCadastro, QWidget *)> TfrmCadMDFe::OnAbrirCadastro;

void TfrmCadMDFe::AbrirCadastro(TCadastro qual)
{
    if (!OnAbrirCadastro) {
        TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
        return;
    }
    // what is chosen now stays chosen once the lists are read again
    const QVariant transp = transp_->currentData(), motorista = motorista_->currentData(), placa = placa_->currentData();
    try {
        OnAbrirCadastro(d_, qual, this);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    const bool antes = carregando_;
    carregando_ = true;
    carregarListas();
    escolhe(transp_, transp);
    carregarMotoristas();
    escolhe(motorista_, motorista);
    escolhe(placa_, placa);
    carregando_ = antes;
}
