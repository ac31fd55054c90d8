#!/usr/bin/env bash
# The main job end to end: installs and builds, creates the demonstration database
# and a test certificate, starts the local authority simulator, issues one NFC-e
# (model 1, sale 1001) and one NF-e (model 0, sale 1003) exactly as the point of
# sale calls the emitter, and shows the files, the DANFE PDFs and the rows written.
# Everything lives in build/demo/ (a run directory with a copy of the emitter).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build"
run="$build/demo"
certs="$run/certificados"
schemas=$(sed -n 's/^EMISSOR_SCHEMA_DIR:PATH=//p' "$build/CMakeCache.txt")

echo "== Run directory $run"
rm -rf "$run"
mkdir -p "$run/Dados" "$certs"
chmod 700 "$certs"
cp "$build/src/driver/emissor" "$run/emissor"
cp "$build/src/driver/nfe-util" "$run/nfe-util"
cp "$root/src/danfe/DANFeRetrato.fr3" "$run/"
ln -s "$schemas" "$run/Schemas"

echo "== Test certificates (test CA, simulator server, demo company CNPJ 27489136000163)"
senha="demo-1234"
(
  cd "$certs"
  umask 077
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout ca.key -out ca.pem \
    -subj "/C=BR/O=Orvik Demonstracao/CN=AC ORVIK DEMONSTRACAO" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' > servidor.ext
  openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -extfile servidor.ext -out servidor.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout empresa.key -out empresa.csr -utf8 \
    -subj "/C=BR/O=ICP-Brasil/CN=MERCADO ORVIK DEMONSTRACAO LTDA:27489136000163" 2>/dev/null
  printf 'extendedKeyUsage=clientAuth,emailProtection\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\n' > empresa.ext
  openssl x509 -req -in empresa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -extfile empresa.ext -out empresa.pem 2>/dev/null
  openssl pkcs12 -export -in empresa.pem -inkey empresa.key -certfile ca.pem -passout "pass:$senha" \
    -out empresa.pfx
  # RSA key of the file-signature component (a setting of config.ini).
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out ead.pem 2>/dev/null
)

echo "== Demonstration database $run/Dados/DADOS.FDB"
# The certificate's password goes through an owner-only file, never the command line.
(umask 077; printf 'NFE_SENHA_CERTF=%s\n' "$senha" >"$certs/config-secreta")
"$build/tools/criar-banco/criar-banco" --recriar \
  --config "NFE_PATH_ARQUIVO=$run/NFe" \
  --config "NFE_PATH_CERTF=$certs/empresa.pfx" \
  --config-arquivo "$certs/config-secreta" \
  --config "NFE_SERIE_CERTF=" \
  "$run/Dados/DADOS.FDB"
rm -f "$certs/config-secreta"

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

# Endpoint table override beside the emitter: SP homologation at the simulator.
url="https://127.0.0.1:$porta/ws"
{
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
  done
} >"$run/OrvikNFeServicos.ini"

umask 077  # config.ini holds the database password; the PDFs and documents tax numbers
cat >"$run/config.ini" <<EOF
[DADOS]
PATH=$run/Dados/DADOS.FDB
USUARIO=SYSDBA
SENHA=brindacol
[NFE]
ARQUIVO_CA=$certs/ca.pem
CHAVE_EAD=$certs/ead.pem
EOF

emitir() {  # model, sale: as the point of sale starts the program (no terminal)
  echo
  echo "== emissor $1 $2"
  set +e
  "$run/emissor" "$1" "$2" </dev/null >/dev/null 2>"$run/emissor-$2.log"
  local codigo=$?
  set -e
  sed 's/^/   | /' "$run/emissor-$2.log"
  echo "   exit code $codigo"
}
emitir 1 1001
emitir 0 1003

echo
echo "== Files written in $run/NFe"
find "$run/NFe" -type f -printf '   %P (%s bytes)\n' | sort
for xml in "$run"/NFe/*-nfe.xml; do
  [ -e "$xml" ] || continue
  printf '   %s: %s\n' "$(basename "$xml")" "$(grep -o '<nfeProc[^>]*>' "$xml" | head -1 || echo 'sem nfeProc')"
done

echo
echo "== DANFE PDFs (text, and a PNG of the first page beside each)"
for pdf in "$run"/NFe/*.pdf; do
  [ -e "$pdf" ] || continue
  echo "-- $pdf"
  if command -v pdftotext >/dev/null; then pdftotext -layout "$pdf" - | sed '/^\s*$/d' | sed -n '1,25s/^/   | /p' || true; fi
  if command -v pdftoppm >/dev/null; then pdftoppm -png -r 60 -singlefile "$pdf" "${pdf%.pdf}"; fi
done

echo
echo "== Operator toolbox: nfe-util validar, chave and status"
"$run/nfe-util" validar "$run"/NFe/*-nfe.xml | sed 's/^/   | /' || true
for xml in "$run"/NFe/*-nfe.xml; do
  [ -e "$xml" ] || continue
  "$run/nfe-util" chave "$(basename "$xml" -nfe.xml)" | sed 's/^/   | /' || true
  break
done
"$run/nfe-util" status 2>&1 | sed 's/^/   | /' || true

consulta="$build/src/driver/emissor-consulta"  # database and password from $run/config.ini
echo
echo "== movimento"
"$consulta" "$run" \
  "select id_cupom, id_ce, id_produto, chave, status_nfe, protocolo_nfe, recibo_nfe, num_lote,
          nfe_tipoemiss, danfe_data from movimento where id_cupom in (1001, 1003) order by id_movimento"
echo
echo "== nfe_xml (the stored signed XML, first 400 characters)"
"$consulta" "$run" \
  "select chave, data, usuario, char_length(arquivo) as tamanho,
          cast(substring(arquivo from 1 for 400) as varchar(400)) as inicio from nfe_xml order by gravado_em"
