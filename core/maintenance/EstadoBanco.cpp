/*
 * Turns the migration ledger and the tables' format counts into an HTML report. MostrarEstadoBanco
 * hands the data module's connection and the built-in script to MontarEstadoBanco, which collects
 * one line per migration, counts the lines by situation, copies them to an in-memory table and
 * lets the report read its columns from there. TextoFormatos words the notice on tables near the
 * limit.
 */
#include "core/maintenance/EstadoBanco.h"

#include "core/data/Dados.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "core/maintenance/Migracoes.h"
#include "base/dialogo/Dialogo.h"

#include <QCursor>
#include <QGuiApplication>

QString TextoFormatos(const QVector<TTabelaFormato> &Formatos)
{
    if (Formatos.isEmpty())
        return QString();
    QStringList lista;
    for (const TTabelaFormato &f : Formatos)
        lista << QStringLiteral("%1 (%2)").arg(f.Tabela).arg(f.Formatos);
    // The list must come with the highest count first, because the first entry alone decides the
    // wording. One table at the limit gives the harder text for the whole list, even when the
    // other tables in it are still below.
    if (Formatos.first().Formatos < TManutencaoBanco::FORMATOS_LIMITE)
        return QStringLiteral("ATENÇÃO: %1 se aproxima(m) do limite de %2 versões de estrutura por tabela do Firebird. Ao "
                              "chegar lá, as atualizações passam a falhar nessa(s) tabela(s). Agende a compactação do banco "
                              "em Configurações > Comandos.")
            .arg(lista.join(QStringLiteral(", ")))
            .arg(TManutencaoBanco::FORMATOS_LIMITE);
    return QStringLiteral("LIMITE ATINGIDO: %1. O Firebird aceita no máximo %2 versões de estrutura por tabela, e nenhuma "
                          "alteração mais será aplicada nessa(s) tabela(s). Compacte o banco em Configurações > Comandos > "
                          "Compactar o Banco - é a única coisa que zera esse contador.")
        .arg(lista.join(QStringLiteral(", ")))
        .arg(TManutencaoBanco::FORMATOS_LIMITE);
}

std::unique_ptr<TRelatorioHtml> MontarEstadoBanco(db::Connection &Conexao, const QByteArray &Fonte)
{
    QVector<TLinhaEstado> linhas;
    // An override cursor needs a QGuiApplication. Under a plain QCoreApplication, or with no
    // application object, the cast gives null and both cursor calls are skipped.
    const bool cursor = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    TMigracoes::LevantarEstado(Conexao, linhas, Fonte);
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    // With nothing to list there is no report: the user is warned and the caller gets null, so the
    // pointer has to be tested before use.
    if (linhas.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Estado do Banco"),
                         QStringLiteral("Nao foi possivel ler a fonte de migracoes deste executavel.\r\n\r\n"
                                        "O recurso MIGRACOES não foi incluído no arquivo do programa: gere o executável "
                                        "de novo com o script de migrações."));
        return nullptr;
    }

    int aplicadas = 0, pendentes = 0, erros = 0, orfas = 0;
    TTabelaMemoria t({QStringLiteral("ORDEM"), QStringLiteral("SITUACAO"), QStringLiteral("DESCRICAO"), QStringLiteral("ID"),
                      QStringLiteral("TIPO"), QStringLiteral("QUANDO"), QStringLiteral("DURACAO_MS"),
                      QStringLiteral("TENTATIVAS"), QStringLiteral("ERRO")});
    // Whatever is not one of the three situations tested by name counts as an orphan, so the four
    // counters add up to the number of lines.
    for (const TLinhaEstado &l : linhas) {
        if (l.Situacao == QLatin1String("APLICADA"))
            ++aplicadas;
        else if (l.Situacao == QLatin1String("PENDENTE"))
            ++pendentes;
        else if (l.Situacao == QLatin1String("ERRO"))
            ++erros;
        else
            ++orfas;
        // The values go in by position and must follow the order of the nine column names given to
        // the table. Texts are cut to a fixed length, the error to 500 characters for example, and
        // an invalid date becomes an empty cell.
        t.Adicionar({l.Ordem, l.Situacao.left(10), l.Descricao.left(200), l.ID.left(60), l.Tipo.left(12),
                     l.AplicadaEm.isValid() ? l.AplicadaEm.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString(),
                     l.DuracaoMs, l.Tentativas, l.Erro.left(500)});
    }

    auto r = std::make_unique<TRelatorioHtml>(QStringLiteral("Estado do Banco de Dados"),
                                              QStringLiteral("Livro de migrações (SCHEMA_MIGRACAO)"));
    // Orphans exist only in the ledger, so they are taken off the total: 120 lines with 3 orphans
    // are shown as 117 migrations in the installed version.
    r->AddInfo(QStringLiteral("%1 migrações na versão instalada  |  aplicadas: %2  |  pendentes: %3  |  com erro: %4")
                   .arg(linhas.size() - orfas)
                   .arg(aplicadas)
                   .arg(pendentes)
                   .arg(erros));
    if (pendentes == 0)
        r->AddInfo(QStringLiteral("Banco em dia: nenhuma migração pendente."));
    else
        r->AddInfo(QStringLiteral("ATENÇÃO: %1 migração(ões) PENDENTE(S) - serão aplicadas na próxima abertura do sistema.")
                       .arg(pendentes));
    if (erros > 0)
        r->AddInfo(QStringLiteral("%1 migração(ões) FALHOU/FALHARAM - serão tentadas de novo no próximo login. Veja a coluna "
                                  "Erro.")
                       .arg(erros));
    // Formatos logs a failed query instead of throwing, so trouble in counting the formats does
    // not stop the rest of the report.
    const QString formatos = TextoFormatos(TManutencaoBanco::Formatos(Conexao, TManutencaoBanco::FORMATOS_AVISO));
    if (!formatos.isEmpty())
        r->AddInfo(formatos);
    if (orfas > 0)
        r->AddInfo(QStringLiteral("%1 registro(s) ÓRFÃO(S): constam no livro deste banco mas não existem mais na versão "
                                  "instalada (bloco removido ou editado). Não rodam mais.")
                       .arg(orfas));

    // The second argument of each call names a column of the memory table, so a column renamed
    // there has to be renamed here as well.
    r->AddColuna(QStringLiteral("#"), QStringLiteral("ORDEM"), raCentro, QStringLiteral("inteiro"));
    r->AddColuna(QStringLiteral("Situação"), QStringLiteral("SITUACAO"), raCentro);
    r->AddColuna(QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"), raEsquerda);
    r->AddColuna(QStringLiteral("Identificador"), QStringLiteral("ID"), raEsquerda);
    r->AddColuna(QStringLiteral("Aplicada em"), QStringLiteral("QUANDO"), raCentro);
    r->AddColuna(QStringLiteral("ms"), QStringLiteral("DURACAO_MS"), raDireita, QStringLiteral("inteiro"));
    r->AddColuna(QStringLiteral("Tent."), QStringLiteral("TENTATIVAS"), raCentro, QStringLiteral("inteiro"));
    r->AddColuna(QStringLiteral("Erro"), QStringLiteral("ERRO"), raEsquerda);
    r->CarregarDataset(t);
    return r;
}

void MostrarEstadoBanco()
{
    if (!Dados)
        return;
    auto r = MontarEstadoBanco(Dados->Conexao, RecursoMigracoes());
    // The pointer is tested first because it is null when the script gave no lines; the user has
    // already been warned by then.
    if (r && r->QtdLinhas() > 0)
        r->Abrir();
}
