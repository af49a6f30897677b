#pragma once
// Approving a budget and concluding an order from the editor: the checks it asks about before
// the status move (items, running service lines, lines without technician, technicians without
// a commission rate) and the approver's name.

#include <QString>
#include <vector>

namespace os {

class TConclusaoOS {
public:
    static int Itens(int aOS);
    // Service lines started and not finished (TIPO "S", SITUACAO "A").
    static int ServicosEmExecucao(int aOS);
    // Service lines worth something (QTD x PRECO above 0) without a technician.
    static int ServicosSemTecnico(int aOS);
    // The distinct names of the technicians of service lines worth something whose commission
    // rate is empty or 0, joined by ", ".
    static QString TecnicosSemComissao(int aOS);
    // APROVADO_POR := the trimmed name (at most 60 characters), committed; an empty name changes nothing.
    static void GravarAprovadoPor(int aOS, const QString &aNome);
};

// The message templates of the orders (OS_MSG_TEMPLATE) and the moment a message follows.
struct TModeloMsgOS {
    int Codigo = 0;
    QString Evento, Descricao, Texto, Ativo;
};

class TMensagensOS {
public:
    // Every template, by CODIGO.
    static std::vector<TModeloMsgOS> Modelos();
    // The active ones (ATIVO null counts as "S"), by CODIGO.
    static std::vector<TModeloMsgOS> ModelosAtivos();
    // "Sim"/"S" -> "S", "Não"/"Nao"/"N" -> "N", empty -> empty; anything else: false.
    static bool LerAtivo(const QString &aTexto, QString &oAtivo);
    static QString MostrarAtivo(const QString &aAtivo);
    // Saves description, active flag and text of a template and commits; false with the refusal.
    static bool Gravar(const TModeloMsgOS &aModelo, QString &oMsg);
    // The moment of an order by its state when none is given: "O" ORCAMENTO, "F"/"I" CONCLUSAO.
    static QString MomentoDaSituacao(const QString &aSituacao);
    // The digits of a typed number.
    static QString SoDigitos(const QString &aTexto);
};

} // namespace os
