// The e-mail form.
#include "FrmEmail.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

std::function<void(const TConfigSMTP &, const TMensagemEmail &)> TFrmEmail::OnEnviar;
std::function<QString(QWidget *, const QString &)> TFrmEmail::OnEscolherArquivo;

namespace {
QLabel *rotulo(const QString &t, QWidget *pai)
{
    auto *l = new QLabel(t, pai);
    l->setStyleSheet(QStringLiteral("font-size: 8pt; font-weight: bold; color: #6C757D;"));
    return l;
}
QLineEdit *campo(QWidget *pai, const char *nome)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    e->setStyleSheet(QStringLiteral("QLineEdit { font-size: 10pt; color: #212529; border: 1px solid #CED4DA; border-radius: 6px; "
                                    "padding: 5px 8px; background: white; } QLineEdit:focus { border-color: #0D6EFD; }"));
    return e;
}
} // namespace

TFrmEmail::TFrmEmail(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("FrmEmail"));
    setWindowTitle(QStringLiteral("Enviar Email"));
    setModal(true);
    MontaTela();
}

void TFrmEmail::MontaTela()
{
    setStyleSheet(QStringLiteral("#FrmEmail { background: #F4F6F9; } QWidget { font-family: 'Segoe UI'; }"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    auto *cartao = new QFrame(this);
    cartao->setObjectName(QStringLiteral("pnCartaoEmail"));
    cartao->setStyleSheet(QStringLiteral("#pnCartaoEmail { background: white; border: 1px solid #DEE2E6; border-radius: 8px; }"));
    auto *moldura = new QVBoxLayout;
    moldura->setContentsMargins(16, 16, 16, 8);
    moldura->addWidget(cartao);
    auto *v = new QVBoxLayout(cartao);
    v->setContentsMargins(0, 0, 0, 12);
    TCabecalhoBS *cab = CriarCabecalhoBS(cartao, QStringLiteral("Enviar por e-mail"),
                                         QStringLiteral("O documento vai em anexo. Confira o endereço antes de mandar."));
    v->addWidget(cab);
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(16, 8, 16, 0);
    corpo->setSpacing(4);
    corpo->addWidget(rotulo(QStringLiteral("PARA"), cartao));
    edtEmail = campo(cartao, "edtEmail");
    corpo->addWidget(edtEmail);
    corpo->addSpacing(6);
    corpo->addWidget(rotulo(QStringLiteral("ASSUNTO"), cartao));
    EdtAssunto = campo(cartao, "EdtAssunto");
    corpo->addWidget(EdtAssunto);
    corpo->addSpacing(6);
    corpo->addWidget(rotulo(QStringLiteral("MENSAGEM"), cartao));
    edtMensagem = campo(cartao, "edtMensagem");
    corpo->addWidget(edtMensagem);
    corpo->addSpacing(6);
    corpo->addWidget(rotulo(QStringLiteral("ANEXOS"), cartao));
    LstAnexo = new QListWidget(cartao);
    LstAnexo->setObjectName(QStringLiteral("LstAnexo"));
    LstAnexo->setFixedHeight(110);
    LstAnexo->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #CED4DA; border-radius: 6px; color: #212529; }"));
    corpo->addWidget(LstAnexo);
    auto *linhaAnexos = new QHBoxLayout;
    auto *btAdicionar = new TBotaoBS(cartao);
    btAdicionar->setObjectName(QStringLiteral("btnAdicionar"));
    btAdicionar->setText(QStringLiteral("Adicionar anexo"));
    btAdicionar->setToolTip(QStringLiteral("Escolhe um arquivo do computador para ir junto"));
    btAdicionar->PorEstilo(ebPrimario);
    btAdicionar->PorTom(tmSuave);
    btAdicionar->PorGlifo(QString(QChar(0xE710)));
    connect(btAdicionar, &TBotaoBS::clicked, this, [this] { btnAdicionarClick(); });
    auto *btRemover = new TBotaoBS(cartao);
    btRemover->setObjectName(QStringLiteral("btnExcluir"));
    btRemover->setText(QStringLiteral("Remover"));
    btRemover->setToolTip(QStringLiteral("Tira da lista o anexo selecionado"));
    btRemover->PorEstilo(ebPerigo);
    btRemover->PorTom(tmSuave);
    btRemover->PorGlifo(QString(QChar(0xE74D)));
    connect(btRemover, &TBotaoBS::clicked, this, [this] { BtnExcluirClick(); });
    linhaAnexos->addWidget(btAdicionar);
    linhaAnexos->addWidget(btRemover);
    linhaAnexos->addStretch();
    corpo->addLayout(linhaAnexos);
    Progresso = new QProgressBar(cartao);
    Progresso->setRange(0, int(TEtapaEmail::Fim));
    Progresso->setValue(0);
    Progresso->setTextVisible(false);
    Progresso->setFixedHeight(8);
    corpo->addWidget(Progresso);
    lbStatus = new QLabel(cartao);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setStyleSheet(QStringLiteral("color: #6C757D;"));
    corpo->addWidget(lbStatus);
    v->addLayout(corpo);
    raiz->addLayout(moldura, 1);

    auto *rodape = new TRodapeBS(this);
    btnEmail = BotaoNoRodape(rodape, QStringLiteral("F5 · Enviar"), QStringLiteral("Manda o e-mail com os anexos da lista"), fnGravar,
                             [this] { btnEmailClick(); });
    btnEmail->setObjectName(QStringLiteral("btnEmail"));
    btnEmail->PorGlifo(QString(QChar(0xE715)));
    TBotaoBS *fechar = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha sem enviar"), fnSair, [this] { reject(); });
    fechar->setObjectName(QStringLiteral("btnFechar"));
    fechar->PorGlifo(QString(QChar(0xF3B1)));
    raiz->addWidget(rodape);
    resize(700, cab->sizeHint().height() + 554);
}

void TFrmEmail::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!parentWidget() || !parentWidget()->window())
        return;
    const QRect r = parentWidget()->window()->geometry();
    move(r.center() - rect().center());
}

void TFrmEmail::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        btnEmailClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmEmail::AdicionarAnexo(const QString &arquivo)
{
    if (!arquivo.isEmpty() && !Anexos().contains(arquivo))
        LstAnexo->addItem(arquivo);
}

QStringList TFrmEmail::Anexos() const
{
    QStringList r;
    for (int i = 0; i < LstAnexo->count(); ++i)
        r << LstAnexo->item(i)->text();
    return r;
}

void TFrmEmail::btnAdicionarClick()
{
    try {
        const QString pasta = d_.PastaPrograma();
        const QString arquivo = OnEscolherArquivo ? OnEscolherArquivo(this, pasta)
                                                  : QFileDialog::getOpenFileName(this, QStringLiteral("Adicionar anexo"), pasta);
        AdicionarAnexo(arquivo);
    } catch (const std::exception &) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível selecionar arquivo!"));
    }
}

void TFrmEmail::BtnExcluirClick()
{
    QListWidgetItem *i = LstAnexo->currentItem();
    if (!i)
        return;
    if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Excluir Anexo?"), {}, QString(), QStringLiteral("Sim"),
                            QStringLiteral("Não")))
        delete LstAnexo->takeItem(LstAnexo->row(i));
}

QString TFrmEmail::TextoDaEtapa(TEtapaEmail e)
{
    switch (e) {
    case TEtapaEmail::Inicio: return QStringLiteral("Enviar Email: Iniciando processo de envio.");
    case TEtapaEmail::Cabecalho: return QStringLiteral("Enviar Email: Configurando o cabeçalho do e-mail.");
    case TEtapaEmail::Login: return QStringLiteral("Enviar Email: Logando no servidor de e-mail.");
    case TEtapaEmail::InicioEnvios: return QStringLiteral("Enviar Email: Iniciando os envios.");
    case TEtapaEmail::Destinatarios: return QStringLiteral("Enviar Email: Processando lista de destinatários.");
    case TEtapaEmail::CopiasCC: return QStringLiteral("Enviar Email: Processando lista CC.");
    case TEtapaEmail::CopiasBCC: return QStringLiteral("Enviar Email: Processando lista BCC.");
    case TEtapaEmail::ResponderPara: return QStringLiteral("Enviar Email: Processando lista ReplyTo.");
    case TEtapaEmail::Dados: return QStringLiteral("Enviar Email: Enviando dados.");
    case TEtapaEmail::Logout: return QStringLiteral("Enviar Email: Fazendo Logout no servidor de e-mail.");
    case TEtapaEmail::Fim: return QStringLiteral("Enviar Email");
    }
    return QStringLiteral("Enviar Email");
}

void TFrmEmail::Etapa(TEtapaEmail e)
{
    Progresso->setValue(int(e));
    setWindowTitle(TextoDaEtapa(e));
    lbStatus->setText(QStringLiteral("   ") + EdtAssunto->text());
    if (e == TEtapaEmail::Fim)
        Progresso->setValue(Progresso->maximum());
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TFrmEmail::btnEmailClick()
{
    TEnvioEmailDocumento envio;
    envio.vNome = vNome;
    envio.vTipo = vTipo;
    envio.vTituloAnexo = vTituloAnexo;
    envio.AnexaArquivo = AnexaArquivo;
    envio.eNotaFiscal = eNotaFiscal;
    envio.eCTe = eCTe;
    envio.CodigoDocumento = vNumero;
    envio.Para = edtEmail->text();
    envio.Assunto = EdtAssunto->text();
    envio.Mensagem = edtMensagem->text();
    envio.Anexos = Anexos();
    envio.XmlNotaFiscal = FXml;
    switch (envio.CampoEmFalta()) {
    case 0:
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o Email!"));
        edtEmail->setFocus();
        return false;
    case 1:
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o Assunto!"));
        EdtAssunto->setFocus();
        return false;
    case 2:
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a Mensagem!"));
        edtMensagem->setFocus();
        return false;
    default:
        break;
    }
    if (!AnexaArquivo && !eNotaFiscal && !eCTe) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nada foi enviado: a tela não recebeu documento nem anexo."));
        return false;
    }
    btnEmail->setEnabled(false);
    bool enviado = false;
    try {
        const TConfigSMTP cfg = TEmailSMTP::Ler(d_.Conexao, d_.idEmpresa);
        envio.RazaoEmpresa = d_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"),
                                               {{QStringLiteral("E"), d_.idEmpresa}}).toString();
        d_.Conexao.commit();
        if (OnEnviar)
            envio.Transporte = [](const TConfigSMTP &c, const TMensagemEmail &m, const TProgressoEmail &) { OnEnviar(c, m); };
        TLog::Passo(QStringLiteral("Email"), QStringLiteral("envio manual"), cfg.Resumo());
        envio.Enviar(cfg, [this](TEtapaEmail e) { Etapa(e); });
        Etapa(TEtapaEmail::Fim);
        enviado = true;
        TLog::Info(QStringLiteral("Email"), QStringLiteral("envio manual"),
                   QStringLiteral("%1 %2: %3").arg(vTipo).arg(vNumero).arg(envio.Assunto));
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        TLog::Erro(QStringLiteral("Email"), QStringLiteral("envio manual"), texto);
        const QString dica = TEmailSMTP::ExplicarErro(texto);
        QString msg = dica.isEmpty() ? texto : dica + QStringLiteral("\r\n\r\nDetalhe técnico: ") + texto;
        if (auto *parcial = dynamic_cast<const ErroEnvioDocumento *>(&e); parcial && !parcial->Enviados.isEmpty())
            msg += QStringLiteral("\r\n\r\nJá tinha sido enviado: ") + parcial->Enviados.join(QStringLiteral("; ")) +
                   QStringLiteral(". Não mande de novo o que já foi.");
        setWindowTitle(TextoDaEtapa(TEtapaEmail::Fim));
        btnEmail->setEnabled(true);
        TDialogo::Erro(QStringLiteral("Envio de e-mail"), msg);
        return false;
    }
    btnEmail->setEnabled(true);
    if (envio.DanfeIndisponivel)
        TDialogo::Informar(QStringLiteral("DANFE"), QStringLiteral("O XML foi enviado sem o DANFE em PDF: ") +
                                                        QStringLiteral("Esta tela ainda não está disponível nesta versão."));
    if (enviado) {
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("E-mail Enviado com Sucesso!"));
        accept();
    }
    return enviado;
}
