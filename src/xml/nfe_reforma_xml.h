// Tax-reform groups of layout 4.00 (IBS, CBS, selective tax, government purchase) in the XML:
// the writer's and the reader's functions, called from TNFeW and TNFeR at the positions the
// schema gives them. Private to the xml library.
#pragma once

#include <string_view>

#include "model/nfe.h"
#include "xml/gerador.h"

namespace orvik {

class TGrupoXml;

// ---- Writer (nfe_writer_reforma.cpp) ------------------------------------------------
// ide: cMunFGIBS (after cMunFG); tpNFDebito and tpNFCredito (after finNFe); gCompraGov and
// gPagAntecipado (after NFref).
void GerarIdeMunicipioIBS(TGerador& g, const TIde& ide);
void GerarIdeTipoNotaDebitoCredito(TGerador& g, const TIde& ide);
void GerarIdeCompraGovPagAntecipado(TGerador& g, const TIde& ide);
// imposto: IS and IBSCBS (after ICMSUFDest).
void GerarImpostoReforma(TGerador& g, const TImposto& imposto);
// det: vItem and DFeReferenciado (the last elements of the item).
void GerarDetReforma(TGerador& g, const TDetCollectionItem& det);
// total: ISTot, IBSCBSTot and vNFTot (after retTrib).
void GerarTotalReforma(TGerador& g, const TTotal& total);

// ---- Reader (nfe_reader_reforma.cpp) ------------------------------------------------
// Each reads the reform elements of one parsed element into the model.
void LerIdeReforma(const TGrupoXml& ide, TIde& destino);
void LerImpostoReforma(const TGrupoXml& imposto, TImposto& destino);
void LerDetReforma(const TGrupoXml& det, TDetCollectionItem& destino);
void LerTotalReforma(const TGrupoXml& total, TTotal& destino);

}  // namespace orvik
