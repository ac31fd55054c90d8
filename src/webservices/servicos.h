// Helpers of the endpoint table: the built-in default table, version texts,
// the NF-e service-to-schema names and the program's directory. Used by the
// engine base TOrvikDFe, the configuration and the web-service calls.
#pragma once

#include <string>
#include <string_view>

#include "model/enums.h"

namespace orvik {

// Bytes of the built-in endpoint table (the project's OrvikNFeServicos.ini).
std::string_view TabelaServicosPadrao();
// Built-in resource text of a name: the default table for "OrvikNFeServicos"
// (any case); "" for every other name.
std::string LerRecursoServicos(const std::string& ResourceName);

// Version written with two decimals and "." ("3.10"); negative values give "0.00".
std::string VersaoToStr(double versao);
// Version read from "3.10" or "3,10" (surrounding blanks allowed); 0 when unreadable.
double StrToVersao(std::string_view texto);
// Versions compared in hundredths, so 3.1 and 3.10 are equal.
long VersaoCentesimos(double versao);
// Schema folder of a layout under pasta: the subfolder of the layout's schema package
// (pasta/PL_010_V1.30 for 4.00, pasta/PL_008i2 for 3.10 and before) when pasta holds one,
// pasta itself otherwise; ends with "/".
std::string PastaSchemasDoLeiaute(const std::string& pasta, TVersaoDF leiaute);

// Schema name (TSchemaNFe name without "sch") of an NF-e service name, e.g.
// "NfeRetAutorizacao" -> "retEnviNFe"; "" for a name outside the service table.
std::string NomeServicoToNomeSchemaNFe(const std::string& NomeServico);
// Model prefix of section names: "NFCe" for moNFCe, else "NFe".
std::string ModeloDFePrefixo(TModeloDF modelo);
// Model prefix of the sections of a layout: as above up to 3.10; "NFCe4" / "NFe4" from
// 4.00 (the 4.00 addresses live in sections of their own).
std::string ModeloDFePrefixo(TModeloDF modelo, TVersaoDF leiaute);
// Section name: prefix + "_" + place + "_" + "P" (production) or "H" (homologation).
std::string NomeSessaoServicos(const std::string& ModeloDFe, const std::string& UF,
                               TTipoAmbiente TipoAmbiente);

// Directory of the running executable (/proc/self/exe), ending with "/".
std::string PathAplicacao();

}  // namespace orvik
