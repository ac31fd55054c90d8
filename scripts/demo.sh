#!/usr/bin/env bash
# The main job end to end: installs and builds, starts the local authority
# simulator and runs two stores exactly as their points of sale call the emitter:
# the main store (build/demo, layout 4.00 with the 2026 tax reform) issues one
# NFC-e (model 1, sale 1001) and one NF-e (model 0, sale 1003); a second store
# (build/demo/loja-310, a company still on layout 3.10) issues one NFC-e (sale 2001)
# and one NF-e (sale 2002). Each store has its own copy of the emitter, database,
# certificate and config.ini; the demo shows the files, the DANFE PDFs and the rows
# written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build"
run="$build/demo"
certs="$run/certificados"
schemas=$(sed -n 's/^EMISSOR_SCHEMAS_ROOT:PATH=//p' "$build/CMakeCache.txt")
senha="demo-1234"

echo "== Run directory $run"
rm -rf "$run"
mkdir -p "$certs"
chmod 700 "$certs"

echo "== Test certificates (test CA, simulator server, one certificate per demo company)"
(
  cd "$certs"
  umask 077
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout ca.key -out ca.pem \
    -subj "/C=BR/O=Orvik Demonstracao/CN=AC ORVIK DEMONSTRACAO" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' > servidor.ext
  openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -extfile servidor.ext -out servidor.pem 2>/dev/null
  printf 'extendedKeyUsage=clientAuth,emailProtection\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\n' > empresa.ext
  for empresa in "empresa:MERCADO ORVIK DEMONSTRACAO LTDA:27489136000163" \
                 "loja2:PADARIA ORVIK DEMONSTRACAO ME:45678912000155"; do
    nome=${empresa%%:*}
    openssl req -newkey rsa:2048 -nodes -keyout "$nome.key" -out "$nome.csr" -utf8 \
      -subj "/C=BR/O=ICP-Brasil/CN=${empresa#*:}" 2>/dev/null
    openssl x509 -req -in "$nome.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
      -extfile empresa.ext -out "$nome.pem" 2>/dev/null
    openssl pkcs12 -export -in "$nome.pem" -inkey "$nome.key" -certfile ca.pem -passout "pass:$senha" \
      -out "$nome.pfx"
  done
  # RSA key of the file-signature component (a setting of config.ini).
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out ead.pem 2>/dev/null
)

echo "== Authority simulator on 127.0.0.1"
"$build/tools/simulador/sefaz-simulador" --porta 0 --cert "$certs/servidor.pem" \
  --chave "$certs/servidor.key" --ca-clientes "$certs/ca.pem" \
  --exigir-qrcode 1 --csc 0123456789ABCDEF0123456789ABCDEF --id-csc 1 >"$run/simulador.porta" 2>"$run/simulador.log" &
simulador=$!
trap 'kill "$simulador" 2>/dev/null || true; wait "$simulador" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^PORTA ' "$run/simulador.porta" 2>/dev/null && break
  sleep 0.1
done
porta=$(sed -n 's/^PORTA //p' "$run/simulador.porta")
[ -n "$porta" ] || { echo "the simulator did not start:"; cat "$run/simulador.log"; exit 1; }
echo "listening on port $porta"

# Endpoint table override beside each emitter: SP homologation, both layouts, at the simulator.
servicos() {
  local url="https://127.0.0.1:$porta/ws" modelo
  for modelo in NFe NFCe; do
    echo "[${modelo}_SP_H]"
    echo "NfeAutorizacao_3.10=$url/NfeAutorizacao.asmx"
    echo "NfeRetAutorizacao_3.10=$url/NfeRetAutorizacao.asmx"
    echo "NfeStatusServico_3.10=$url/NfeStatusServico2.asmx"
    echo "NfeConsultaProtocolo_3.10=$url/NfeConsulta2.asmx"
    if [ "$modelo" = NFCe ]; then
      echo "URL-QRCode=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx"
      echo "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica"
    fi
    echo
    echo "[${modelo}4_SP_H]"
    echo "NfeAutorizacao_4.00=$url/NFeAutorizacao4.asmx"
    echo "NfeRetAutorizacao_4.00=$url/NFeRetAutorizacao4.asmx"
    echo "NfeStatusServico_4.00=$url/NFeStatusServico4.asmx"
    echo "NfeConsultaProtocolo_4.00=$url/NFeConsultaProtocolo4.asmx"
    if [ "$modelo" = NFCe ]; then
      echo "URL-QRCode=https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode"
      echo "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica"
    fi
    echo
  done
}

# A store's run directory: a copy of the emitter and toolbox, the schemas, the
# DANFE template, its database (schema.sql plus the store's demo data), config.ini
# and the endpoint table. Arguments: directory, demo data, certificate name.
loja() {
  local dir=$1 dados=$2 cert=$3
  mkdir -p "$dir/Dados"
  cp "$build/src/driver/emissor" "$dir/emissor"
  cp "$build/src/driver/nfe-util" "$dir/nfe-util"
  cp "$root/src/danfe/DANFeRetrato.fr3" "$dir/"
  ln -s "$schemas" "$dir/Schemas"
  echo "== Database $dir/Dados/DADOS.FDB ($(basename "$dados"))"
  # The certificate's password goes through an owner-only file, never the command line.
  (umask 077; printf 'NFE_SENHA_CERTF=%s\n' "$senha" >"$certs/config-secreta")
  "$build/tools/criar-banco/criar-banco" --recriar --demo "$dados" \
    --config "NFE_PATH_ARQUIVO=$dir/NFe" \
    --config "NFE_PATH_CERTF=$certs/$cert.pfx" \
    --config-arquivo "$certs/config-secreta" \
    --config "NFE_SERIE_CERTF=" \
    "$dir/Dados/DADOS.FDB"
  rm -f "$certs/config-secreta"
  servicos >"$dir/OrvikNFeServicos.ini"
  (umask 077  # config.ini holds the database password
   cat >"$dir/config.ini" <<EOF2
[DADOS]
PATH=$dir/Dados/DADOS.FDB
USUARIO=SYSDBA
SENHA=brindacol
[NFE]
ARQUIVO_CA=$certs/ca.pem
CHAVE_EAD=$certs/ead.pem
EOF2
  )
}

loja310="$run/loja-310"
loja "$run" "$root/db/demo.sql" empresa
loja "$loja310" "$root/db/demo-loja2.sql" loja2
umask 077  # the PDFs and documents hold tax numbers

emitir() {  # run directory, model, sale: as the point of sale starts the program (no terminal)
  echo
  echo "== $(basename "$1")/emissor $2 $3"
  set +e
  "$1/emissor" "$2" "$3" </dev/null >/dev/null 2>"$1/emissor-$3.log"
  local codigo=$?
  set -e
  sed 's/^/   | /' "$1/emissor-$3.log"
  echo "   exit code $codigo"
}
echo
echo "== Main store, layout 4.00 with the tax reform"
emitir "$run" 1 1001
emitir "$run" 0 1003
echo
echo "== Second store, layout 3.10"
emitir "$loja310" 1 2001
emitir "$loja310" 0 2002

consulta="$build/src/driver/emissor-consulta"  # database and password from the store's config.ini

# What a store's runs left: files, DANFE PDFs, the toolbox's view and the rows.
# Arguments: run directory, sale ids (SQL list).
mostrar() {
  local dir=$1 vendas=$2 xml pdf
  echo
  echo "==== $(basename "$dir")"
  echo "== Files written in $dir/NFe"
  find "$dir/NFe" -type f -printf '   %P (%s bytes)\n' | sort
  for xml in "$dir"/NFe/*-nfe.xml; do
    [ -e "$xml" ] || continue
    printf '   %s: %s\n' "$(basename "$xml")" "$(grep -o '<nfeProc[^>]*>' "$xml" | head -1 || echo 'sem nfeProc')"
  done

  echo
  echo "== DANFE PDFs (text, and a PNG of the first page beside each)"
  for pdf in "$dir"/NFe/*.pdf; do
    [ -e "$pdf" ] || continue
    echo "-- $pdf"
    if command -v pdftotext >/dev/null; then pdftotext -layout "$pdf" - | sed '/^\s*$/d' | sed -n '1,25s/^/   | /p' || true; fi
    if command -v pdftoppm >/dev/null; then pdftoppm -png -r 60 -singlefile "$pdf" "${pdf%.pdf}"; fi
  done

  echo
  echo "== Operator toolbox: nfe-util validar, chave and status"
  "$dir/nfe-util" validar "$dir"/NFe/*-nfe.xml | sed 's/^/   | /' || true
  for xml in "$dir"/NFe/*-nfe.xml; do
    [ -e "$xml" ] || continue
    "$dir/nfe-util" chave "$(basename "$xml" -nfe.xml)" | sed 's/^/   | /' || true
    break
  done
  "$dir/nfe-util" status 2>&1 | sed 's/^/   | /' || true

  echo
  echo "== movimento"
  "$consulta" "$dir" \
    "select id_cupom, id_ce, id_produto, chave, status_nfe, protocolo_nfe, recibo_nfe, num_lote,
            nfe_tipoemiss, danfe_data from movimento where id_cupom in ($vendas) order by id_movimento"
  echo
  echo "== nfe_xml (the stored signed XML, first 400 characters)"
  "$consulta" "$dir" \
    "select chave, data, usuario, char_length(arquivo) as tamanho,
            cast(substring(arquivo from 1 for 400) as varchar(400)) as inicio from nfe_xml order by gravado_em"
}
mostrar "$run" "1001, 1003"
mostrar "$loja310" "2001, 2002"
