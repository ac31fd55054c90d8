// Names a DANFE template may place in its fields ({Emit.xNome}, {Total.ICMSTot.vNF:valor})
// and their evaluation against a document: the document names, the item names of the
// product table and the display formats. Used by the template reader and danfe_retrato.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "danfe/opcoes_danfe.h"
#include "model/nfe.h"

namespace orvik {

// What the placeholders of one sheet are evaluated against.
struct TContextoDANFe {
  const TNFe& NFe;
  const TDANFeOpcoes& Opcoes;
  int Folha = 1;
  int Folhas = 1;
};

// Checks every placeholder of a content text: known name (item names only when
// item is true, document names otherwise) and known format. False with the reason.
bool ValidarConteudo(std::string_view conteudo, bool item, std::string& erro);

// The text with every placeholder replaced; det is the item of a product-table cell.
std::string AvaliarConteudo(std::string_view conteudo, const TContextoDANFe& ctx,
                            const TDetCollectionItem* det = nullptr);

// True when the document name's value is empty text or zero (block conditions).
bool ValorVazio(std::string_view nome, const TContextoDANFe& ctx);

// Known names, for the template's documentation and its checks.
std::vector<std::string> NomesDocumento();
std::vector<std::string> NomesItem();

// The 44 characters of the document's key (infNFe.ID without "NFe", else the protocol's
// chNFe): digits, and the letters of an alphanumeric CNPJ.
std::string ChaveDocumento(const TNFe& nfe);
// "nProt dd/mm/yyyy hh:nn:ss" of the protocol, or the override when not empty.
std::string ProtocoloDocumento(const TNFe& nfe, const std::string& protocoloNFe);
// The protocol denies the document's use (110, 301-303): both forms say "USO DENEGADO".
bool DocumentoDenegado(const TNFe& nfe);

// What is printed under an item in the detail column: infAdProd and, when asked for,
// its medicine batches, weapons, vehicle and fuel data, one per line.
std::string DetalheItem(const TDetCollectionItem& det, const TDANFeOpcoes& opcoes);

}  // namespace orvik
