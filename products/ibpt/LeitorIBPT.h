#pragma once
// Reader of the published IBPT table of approximate taxes: a ";" separated CSV with the header
// codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;
// vigenciafim;chave;versao;fonte, in Windows-1252 or UTF-8 (detected), fields optionally quoted.
// A line with the wrong field count, or a rate or date that does not read, is refused with its
// line number and reason; the other lines go on.

#include "platform/db/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QVector>

namespace ibpt {

struct ItemIBPT {
    QString codigo;     // NCM (8 digits), NBS (9) or service item (4)
    QString excecao;    // tariff exception as written
    int tabela = 0;     // table kind of the row (0 NCM, 1 NBS, 2 LC 116 ...)
    QString descricao;
    db::Decimal nacionalFederal, importadosFederal, estadual, municipal; // %
    QDate vigenciaInicio, vigenciaFim;
    QString chave, versao, fonte;
};

struct LinhaRecusada {
    int linha = 0; // 1 is the header
    QString motivo;
};

struct ArquivoIBPT {
    QVector<ItemIBPT> itens;
    QList<LinhaRecusada> recusadas;
    // The file's facts, from its first item.
    QString versao, chave, fonte;
    QDate vigenciaInicio, vigenciaFim;
};

// Text of the file: UTF-8 when it reads as UTF-8 (a BOM is dropped), Windows-1252 otherwise.
QString DecodificarTexto(const QByteArray &bytes);
// The fields of one line ("a;\"b;c\";d" -> a, b;c, d; "" inside quotes is one quote).
QStringList CamposDaLinha(const QString &linha);
ArquivoIBPT LerConteudoIBPT(const QByteArray &bytes);
// False with `erro` set when the file cannot be opened.
bool LerArquivoIBPT(const QString &caminho, ArquivoIBPT &saida, QString &erro);

} // namespace ibpt
