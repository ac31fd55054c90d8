// The round trip of the writer fixtures (ida_e_volta.h).
#include "ida_e_volta.h"

#include <gtest/gtest.h>

#include "schema_xsd.h"
#include "xml/documento_xml.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace orvik::test {

std::string Gerar(TNFe& nfe, std::vector<std::string>& alertas) {
  TNFeW w(nfe);
  w.Opcoes.GerarTagAssinatura = taSempre;
  w.GerarXml();
  // The alerts are copied out before the local writer is destroyed.
  alertas = w.Gerador.ListaDeAlertas;
  return w.Gerador.ArquivoFormatoXML;
}

std::string Juntar(const std::vector<std::string>& linhas) {
  std::string r;
  for (const auto& l : linhas) r.append(l).append("\n");
  return r;
}

std::string IdaEVolta(TNFe& original, const std::string& arquivoXsd, TNFe& lida) {
  std::vector<std::string> alertas;
  const std::string xml = Gerar(original, alertas);
  EXPECT_FALSE(xml.empty());
  // An empty text would fail every later step for the same cause, so the trip stops here.
  if (xml.empty()) return xml;
  EXPECT_TRUE(alertas.empty()) << "writer alerts:\n" << Juntar(alertas) << xml;
  if (!arquivoXsd.empty()) {
    const auto erros = ErrosContraXsd(xml, arquivoXsd);
    EXPECT_TRUE(erros.empty()) << arquivoXsd << ":\n" << Juntar(erros) << xml;
  }

  TNFeR leitor(lida);
  leitor.Leitor.Arquivo = xml;
  const bool lido = leitor.LerXml();
  EXPECT_TRUE(lido) << xml;
  if (!lido) return xml;
  // Reading replaces Arquivo with the canonical form of the text.
  EXPECT_EQ(leitor.Leitor.Arquivo, FormaCanonica(xml));
  EXPECT_EQ(lida.Det.Count(), original.Det.Count());

  std::vector<std::string> alertas2;
  // Writing the model read back must reproduce the first text exactly, with the same alerts.
  EXPECT_EQ(Gerar(lida, alertas2), xml);
  EXPECT_EQ(alertas2, alertas);
  return xml;
}

}  // namespace orvik::test
