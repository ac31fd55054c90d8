#!/usr/bin/env python3
# Generates src/webservices/OrvikNFeServicos.ini, the built-in endpoint table,
# from the markdown lists of layout 3.10 and 4.00 endpoints kept beside the repository.
# Usage: tools/gerar_servicos_ini.py <endpoints-3.10.md> <endpoints-4.00.md> <output.ini>
# The output depends on the two lists only (same input, same bytes).
import sys

UFS = ["AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
       "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"]

# Service names of the source that the engine knows by another name.
RENOMEAR = {"CscNFCe": "AdministrarCSCNFCe", "NfeDistribuicaoDFe": "NFeDistribuicaoDFe"}
RENOMEAR_65 = {"RecepcaoEPEC": "EventoEPEC"}


def linhas_tabela(texto, titulo):
    parte = texto.split(titulo, 1)[1]
    for linha in parte.splitlines():
        if linha.startswith("## ") and not linha.startswith(titulo):
            break
        if not linha.startswith("| ") or linha.startswith("|---"):
            continue
        celulas = [c.strip() for c in linha.strip().strip("|").split("|")]
        if celulas[0] in ("model", "state", "place", "environment"):
            continue
        yield celulas


def gerar_310(texto, w):
    servicos = {}  # (model, place, env) -> [(key, url)]
    for model, place, env, servico, versao, url, *_ in linhas_tabela(texto, "## 1. Web services"):
        if not url:
            continue
        if servico == "NfeConsultaQR":
            continue  # NFC-e page, taken from table 2
        servico = RENOMEAR.get(servico, servico)
        if model == "65":
            servico = RENOMEAR_65.get(servico, servico)
        servicos.setdefault((model, place, env), []).append((f"{servico}_{versao}", url))

    paginas = {}  # (place, env) -> [(key, url)]
    for _, place, env, qr, consulta in linhas_tabela(texto, "## 2. NFC-e"):
        chaves = []
        if qr not in ("-", "(empty)", ""):
            chaves.append(("URL-QRCode", qr))
        if consulta not in ("-", "(empty)", ""):
            chaves.append(("URL-ConsultaNFCe", consulta))
        paginas[(place, env)] = chaves

    autoridade = {}
    for uf, m55, m65 in linhas_tabela(texto, "## 3. Authority per state"):
        autoridade[uf] = (m55, m65)

    def secao(nome, chaves, usar=None, comentario=None):
        escrever_secao(w, nome, chaves, usar, comentario)

    # NF-e
    lugares55 = UFS + ["SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN"]
    for lugar in lugares55:
        for env in ("P", "H"):
            chaves = servicos.get(("55", lugar, env), [])
            usar = None
            if lugar in autoridade and autoridade[lugar][0] in ("SVRS", "SVAN"):
                usar = f"NFe_{autoridade[lugar][0]}_{env}"
            if not chaves and not usar:
                raise SystemExit(f"NF-e {lugar} {env}: no endpoint and no authority")
            secao(f"NFe_{lugar}_{env}", chaves, usar)

    # NFC-e
    lugares65 = UFS + ["SVAN", "SVRS"]
    for lugar in lugares65:
        for env in ("P", "H"):
            chaves = list(servicos.get(("65", lugar, env), []))
            comentario = None
            if lugar == "AM":
                # AM receives NFC-e lots through the reception layout (see EhAutorizacao);
                # its authorisation services answer it.
                por_nome = {k.split("_")[0]: u for k, u in chaves}
                chaves.append(("NfeRecepcao_3.10", por_nome["NfeAutorizacao"]))
                chaves.append(("NfeRetRecepcao_3.10", por_nome["NfeRetAutorizacao"]))
                comentario = "AM: lots go through NfeRecepcao/NfeRetRecepcao 3.10 on the authorisation services."
            usar = None
            if lugar in autoridade and not chaves:
                m65 = autoridade[lugar][1]
                if m65 == "SVRS" or (m65 == "" and lugar == "SC"):
                    usar = f"NFCe_SVRS_{env}"
            chaves += paginas.get((lugar, env), [])
            secao(f"NFCe_{lugar}_{env}", chaves, usar, comentario)


def escrever_secao(w, nome, chaves, usar=None, comentario=None, extras=()):
    w("")
    if comentario:
        w("; " + comentario)
    w(f"[{nome}]")
    if usar:
        w(f"Usar={usar}")
    for chave, valor in extras:
        w(f"{chave}={valor}")
    for chave, url in chaves:
        w(f"{chave}={url}")


AMBIENTES_400 = {"production": "P", "homologation": "H"}
# Places of the 4.00 list written as the section names of the 3.10 table.
LUGARES_400 = {"SVCAN": "SVC-AN", "SVCRS": "SVC-RS"}


# Operation (WSDL service) and method of each 4.00 service as most places name them; a row
# that names them otherwise gets Operacao-<service> / Metodo-<service> keys in its section.
PADRAO_400 = {
    "NfeStatusServico": ("NFeStatusServico4", "nfeStatusServicoNF"),
    "NfeAutorizacao": ("NFeAutorizacao4", "nfeAutorizacaoLote"),
    "NfeRetAutorizacao": ("NFeRetAutorizacao4", "nfeRetAutorizacaoLote"),
    "NfeConsultaProtocolo": ("NFeConsultaProtocolo4", "nfeConsultaNF"),
    "NfeInutilizacao": ("NFeInutilizacao4", "nfeInutilizacaoNF"),
    "RecepcaoEvento": ("NFeRecepcaoEvento4", "nfeRecepcaoEvento"),
}


def gerar_400(texto, w):
    """Layout 4.00: sections NFe4_<place>_<P|H> and NFCe4_<place>_<P|H>."""
    servicos = {}  # (model, place, env) -> [(key, url)]
    for model, titulo in (("55", "## Model 55"), ("65", "## Model 65")):
        for place, env, servico, operacao, metodo, versao, url in linhas_tabela(texto, titulo):
            if not url:
                continue
            lugar = LUGARES_400.get(place, place)
            amb = AMBIENTES_400[env]
            if servico == "NfeConsultaQR":
                chave = "URL-QRCode"  # read without version; the QR version is a setting
            else:
                servico = RENOMEAR.get(servico, servico)
                if model == "65":
                    servico = RENOMEAR_65.get(servico, servico)
                chave = f"{servico}_{versao}"
            lista = servicos.setdefault((model, lugar, amb), [])
            if any(k == chave for k, _ in lista):
                raise SystemExit(f"{model} {place} {env}: {chave} twice")
            lista.append((chave, url))
            padrao = PADRAO_400.get(servico)
            if padrao and operacao != padrao[0]:
                lista.append((f"Operacao-{servico}", operacao))
            if padrao and metodo != padrao[1]:
                lista.append((f"Metodo-{servico}", metodo))

    autoridade = {}  # (model, place) -> place serving it
    for model, state, auth in linhas_tabela(texto, "## Which authority serves each state"):
        autoridade[(model, LUGARES_400.get(state, state))] = LUGARES_400.get(auth, auth)

    consulta = {}  # (place, env) -> consultation page
    for env, state, endereco in linhas_tabela(texto, "## NFC-e consultation page"):
        consulta[(state, AMBIENTES_400[env])] = endereco

    contingencia = {}  # state -> SVC-AN / SVC-RS
    for estados, auth in linhas_tabela(texto, "## Contingency authority of each state"):
        lugar = LUGARES_400[auth.split()[0]]
        for uf in estados.split(","):
            contingencia[uf.strip()] = lugar
    faltam = [uf for uf in UFS if uf not in contingencia]
    if faltam:
        raise SystemExit(f"no contingency authority for {faltam}")

    # NF-e
    for lugar in UFS + ["SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN"]:
        serve = autoridade.get(("55", lugar))
        if serve is None:
            raise SystemExit(f"NF-e 4.00 {lugar}: no authority")
        for env in ("P", "H"):
            chaves = servicos.get(("55", lugar, env), [])
            usar = f"NFe4_{serve}_{env}" if serve != lugar else None
            if not chaves and not usar:
                raise SystemExit(f"NF-e 4.00 {lugar} {env}: no endpoint and no authority")
            extras = [("Contingencia", contingencia[lugar])] if lugar in contingencia else []
            escrever_secao(w, f"NFe4_{lugar}_{env}", chaves, usar, extras=extras)

    # NFC-e (no contingency authority)
    for lugar in UFS + ["SVRS"]:
        serve = autoridade.get(("65", lugar))
        if serve is None:
            raise SystemExit(f"NFC-e 4.00 {lugar}: no authority")
        for env in ("P", "H"):
            chaves = list(servicos.get(("65", lugar, env), []))
            usar = f"NFCe4_{serve}_{env}" if serve != lugar else None
            if (lugar, env) in consulta:
                chaves.append(("URL-ConsultaNFCe", consulta[(lugar, env)]))
            escrever_secao(w, f"NFCe4_{lugar}_{env}", chaves, usar)


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: gerar_servicos_ini.py <endpoints-3.10.md> <endpoints-4.00.md> <output.ini>")
    out = []
    w = out.append
    w("; Endpoint table of the NF-e (model 55) and NFC-e (model 65) web services, layout 3.10.")
    w("; Sections: <NFe|NFCe>_<place>_<P|H> (P production, H homologation); place is a state,")
    w("; SVRS, SVAN, the contingency authorities SVC-AN and SVC-RS, or the national environment AN.")
    w("; Keys: <service>_<version>=URL; Usar=<section> for the keys a section lacks;")
    w("; URL-QRCode and URL-ConsultaNFCe (NFC-e pages, read without version).")
    w("; Generated by tools/gerar_servicos_ini.py; a file of this name beside the program replaces it.")
    gerar_310(open(sys.argv[1], encoding="utf-8").read(), w)

    w("")
    w("; Layout 4.00: sections NFe4_<place>_<P|H> and NFCe4_<place>_<P|H>, same keys; the version of")
    w("; a key is the version of the message sent (events 1.00, cadastre 2.00). URL-QRCode is the base")
    w("; of the QR code (versions 2 and 3), URL-ConsultaNFCe the page written to urlChave.")
    w("; Contingencia=SVC-AN|SVC-RS: the contingency authority of the state (NF-e only).")
    w("; Operacao-<service> / Metodo-<service>: the SOAP operation or method where the place's WSDL")
    w("; names them otherwise than most (e.g. NFeRetAutorizacao4/nfeRetAutorizacaoLote).")
    gerar_400(open(sys.argv[2], encoding="utf-8").read(), w)

    with open(sys.argv[3], "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


main()
