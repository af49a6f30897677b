#pragma once
// The registers the transport documents draw on: service takers (TOMADOR), vehicles with their
// trailers (VEICULOS_CAVALO, VEICULOS_REBOQUE), senders (CTE_REMETENTE) and recipients
// (CTE_DESTINATARIO). The list statements with every typed value bound, the presets of a new row,
// the save checks in their order, the look-up results written into a row and the deletion check.
// The screens of fiscal/transport/cadastros/ui call these; the CT-e and MDF-e editors read the
// same tables.

#include <QString>
#include <QVariantHash>
#include <optional>

class TDados;
namespace db { class DataSet; class Connection; }

namespace transporte {

// One list statement: the text and its parameters.
struct TConsultaCadastro {
    QString sql;
    QVariantHash parametros;
};

// The first refusal of a save: the dialog's title and text, the field to focus; `erro` for a
// document the validator refused (an error dialog, not a warning).
struct TFalhaCadastro {
    QString titulo, texto, campo;
    bool erro = false;
};

// "ASC"/"DESC" from the screen's order state (anything else ascending).
QString OrdemValida(const QString &ordem);

// ---------------------------------------------------------------- service takers

// idx 0: the code as text starts with the typed text (12 lists 12, 120, 1234); 1: RAZAO starts
// with it. Every company's takers.
TConsultaCadastro MontaListaTomador(int idx, const QString &texto, const QString &ordem);
// CODIGO, TIPO "JURÍDICA", CODMUN/MUNICIPIO/CEP of the company, FKEMPRESA.
void PreparaNovoTomador(TDados &dados, db::DataSet &t);
std::optional<TFalhaCadastro> ConfereTomador(const db::DataSet &t);

// ---------------------------------------------------------------- vehicles

// Upper case, letters and digits only (the hyphen goes), at most 7: AAA9999 and AAA9A99 alike.
QString NormalizaPlaca(const QString &placa);
// idx 0: PLACA starts with the typed plate; 1 DESCRICAO, 2 RENAVAM, 3 RNTC start with the text.
TConsultaCadastro MontaListaVeiculos(int idx, const QString &texto, const QString &ordem);
void PreparaNovoVeiculo(db::DataSet &v);
// "Digite a Placa!", then "Digite a Descrição!".
std::optional<TFalhaCadastro> ConfereVeiculo(const db::DataSet &v);
// The checks, the plate normalised, post and commit; a plate changed on an existing vehicle takes
// its trailers along. A vehicle neither inserted nor edited: true and nothing done.
bool GravaVeiculo(TDados &dados, db::DataSet &v, std::optional<TFalhaCadastro> &falha);
// The vehicle's trailers (ordered by CODIGO) into `reboques`.
void LerReboques(db::DataSet &reboques, const QString &placaCavalo);
// A trailer row of the vehicle: CODIGO and PLACA_CAVALO (the vehicle's plate, normalised). False
// while the vehicle has no plate.
bool NovoReboque(TDados &dados, const db::DataSet &cavalo, db::DataSet &reboques);

// ---------------------------------------------------------------- senders and recipients

enum class TTipoParte { Remetente, Destinatario };
QString TabelaDaParte(TTipoParte tipo);

// The company's rows; idx 0 the exact code (a text that is not a number lists nothing), 1 the
// name starting with the text, or containing it for the recipients when `porParte`.
TConsultaCadastro MontaListaParte(TTipoParte tipo, int idx, const QString &texto, const QString &ordem, int empresa, bool porParte);
// CODIGO, ATIVO 1, FK_EMPRESA, FK_USUARIO; CONTRIBUINTE "N" for a sender.
void PreparaNovaParte(TDados &dados, db::DataSet &p, TTipoParte tipo);
// "0", blank and "ISENTO" (any case): no state registration to check.
bool IeSemInscricao(const QString &ie);
// The ten checks in order.
std::optional<TFalhaCadastro> ConfereParte(const db::DataSet &p, TTipoParte tipo);
// A CT-e (sender or recipient) or an MDF-e document (recipient) that points to the row.
bool ParteEmUso(db::Connection &c, TTipoParte tipo, int codigo);
// Deletes the row when the user may and nothing points to it; otherwise the refusal's text.
std::optional<QString> ExcluiParte(TDados &dados, TTipoParte tipo, int codigo, bool podeExcluir);

// ---------------------------------------------------------------- look-ups

// What a CNPJ or CEP look-up brings; empty texts leave the row's value.
struct TEnderecoBuscado {
    QString razao, fantasia, endereco, numero, bairro, municipio, uf, cep;
    int codIbge = 0;
    bool comNome = false;   // the CNPJ look-up writes the names too
};
// Writes into a taker (MUNICIPIO/CODMUN) or a sender/recipient (CIDADE/ID_CIDADE), in upper
// case; the municipality code the local city table gives for the name and UF wins over the
// service's.
void AplicaEnderecoBuscado(TDados &dados, db::DataSet &row, const TEnderecoBuscado &e, bool tomador);
// The company look-up is for "JURÍDICA" only.
bool PessoaJuridica(const QString &tipo);

// The main menu's screen names.
inline constexpr const char *kMenuTomador = "MnTomador";
inline constexpr const char *kMenuVeiculos = "MnVeiculos";
inline constexpr const char *kMenuRemetente = "MnRemetente";
inline constexpr const char *kMenuDestinatario = "MnDestinatario";

} // namespace transporte
