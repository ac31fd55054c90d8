# Shared by scripts/demo.sh and scripts/bench-emissao.sh: test certificates, the
# authority simulator on 127.0.0.1 and a store's run directory (emitter, database,
# config.ini, endpoint table). Sourced with $root, $build, $run, $certs, $senha set.

schemas=$(sed -n 's/^EMISSOR_SCHEMAS_ROOT:PATH=//p' "$build/CMakeCache.txt")

# Test CA, simulator server, one certificate per demo company.
certificados() {
  mkdir -p "$certs"
  chmod 700 "$certs"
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
}

# Starts the simulator (extra arguments after the defaults) and sets $porta and $simulador.
iniciar_simulador() {
  "$build/tools/simulador/sefaz-simulador" --porta 0 --cert "$certs/servidor.pem" \
    --chave "$certs/servidor.key" --ca-clientes "$certs/ca.pem" "$@" \
    >"$run/simulador.porta" 2>"$run/simulador.log" &
  simulador=$!
  trap 'kill "$simulador" 2>/dev/null || true; wait "$simulador" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    grep -q '^PORTA ' "$run/simulador.porta" 2>/dev/null && break
    sleep 0.1
  done
  porta=$(sed -n 's/^PORTA //p' "$run/simulador.porta")
  [ -n "$porta" ] || { echo "the simulator did not start:"; cat "$run/simulador.log"; exit 1; }
  echo "listening on port $porta"
}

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

