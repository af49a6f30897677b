#pragma once
// Small routines shared by many screens: where supplier invoice XML is kept,
// a text choice and the error-log shortcut.

#include <QByteArray>
#include <QString>

// <folder>/<issuer CNPJ>/20<yymm>/<key>-entNFe.xml for a 44-digit access key
// (folders created); empty for any other key. pastaConfigurada is the
// VENDAS_PARAMETROS.PATHXMLENTRADA setting; blank means <program folder>Xml_Compra.
QString CaminhoXmlEntrada(const QString &chave, const QString &pastaConfigurada);
// Saves the XML in UTF-8 at CaminhoXmlEntrada; the path, or empty on failure.
QString SalvarXmlEntrada(const QString &xml, const QString &chave, const QString &pastaConfigurada);
QString IifStr(bool condicao, const QString &verdadeiro, const QString &falso);
// Creates a new file readable and writable by its owner only from its creation on (never
// opened wider, whatever the umask) and writes the bytes; false when the file already
// exists or cannot be written (a half-written file is removed).
bool CriarArquivoPrivado(const QString &arquivo, const QByteArray &conteudo);
// TLog::Erro(contexto, "erro", texto); false only when even that raised.
bool GravaLog(const QString &contexto, const QString &texto);
// A text as searches compare it: accents dropped (each letter without its marks) and upper case,
// so "água", "AGUA" and "Água" are the same text.
QString TextoDeBusca(const QString &texto);
// The same for UTF-8 bytes, in UTF-8 (plain ASCII is only put in upper case).
QByteArray TextoDeBusca(const QByteArray &utf8);
