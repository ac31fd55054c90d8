#!/usr/bin/env bash
# Emission benchmark: N whole emissions, one `emissor` process per sale as the point
# of sale starts it, against the local simulator answering at once (synchronous lot
# answer, so no authority wait), compared in the same run with the command-line pair
# `xmlsec1 --sign` + `xmllint --schema` on the very documents emitted. Prints the CPU
# per emission with and without the DANFE, the ratios to the pair and the phase
# breakdown (EMISSOR_TEMPOS). Release build in build-release.
# BANCO "embarcado" (default) opens the database file inside the emitter, as the
# demonstration store does; "servidor" reaches it through a private Firebird server
# on 127.0.0.1, as a store sharing its database with the point of sale does: the
# server's CPU per emission is then printed beside the emitter's.
# Usage: scripts/bench-emissao.sh [N (default 40)] [MODELO 1 = NFC-e (default), 0 = NF-e] [BANCO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-40}
modelo=${2:-1}
banco=${3:-embarcado}
vendas=300  # sales recorded in the database; the first N are emitted
[[ $n =~ ^[0-9]+$ && $n -ge 1 && $n -le $vendas ]] || { echo "N entre 1 e $vendas" >&2; exit 2; }
[[ $modelo == 0 || $modelo == 1 ]] || { echo "MODELO 0 (NF-e) ou 1 (NFC-e)" >&2; exit 2; }
[[ $banco == embarcado || $banco == servidor ]] || { echo "BANCO embarcado ou servidor" >&2; exit 2; }

"$root/scripts/setup.sh" --pacotes
build="$root/build-release"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target emissor nfe-util sefaz-simulador criar-banco >/dev/null

run="$build/bench-emissao"
certs="$run/certificados"
senha="bench-1234"
rm -rf "$run"
mkdir -p "$run"
# shellcheck source=scripts/loja-comum.sh
. "$root/scripts/loja-comum.sh"
umask 077

echo "== Certificates, simulator, database with $vendas sales"
certificados
iniciar_simulador --sincrono-lote-unico 1 --exigir-qrcode 1 \
  --csc 0123456789ABCDEF0123456789ABCDEF --id-csc 1 >/dev/null
# The demo store plus copies of its sale 1001 (NFC-e, 3 items) or 1003 (NF-e).
origem=$([ "$modelo" = 1 ] && echo 1001 || echo 1003)
dados="$run/dados.sql"
{
  cat "$root/db/demo.sql"
  python3 - "$root/db/demo.sql" "$origem" "$vendas" <<'EOF'
import re, sys
texto, origem, vendas = open(sys.argv[1], encoding="utf-8").read(), sys.argv[2], int(sys.argv[3])
linhas = [m.group(0) for m in re.finditer(
    r"insert into (movimento|pagamento_movimento) \([^)]*\)\s*values \(" + origem + r",[^;]*;", texto)]
for i in range(1, vendas + 1):
    for linha in linhas:
        linha = linha.replace("values (" + origem + ",", "values (%d," % (50000 + i), 1)
        if linha.startswith("insert into movimento"):  # id_ce: the document number
            linha = re.sub(r"values \((\d+), \d+,", lambda m: "values (%s, %d," % (m.group(1), 1000 + i), linha, 1)
        print(linha)
EOF
} >"$dados"
loja "$run" "$dados" empresa >/dev/null

servidor_fb=
if [ "$banco" = servidor ]; then
  # A private SuperServer: its own root (the system's plugins and messages linked in),
  # port, lock directory and user SYSDBA kept in the store's own database.
  fbraiz="$run/firebird"
  sistema=/usr/lib/x86_64-linux-gnu/firebird/3.0
  mkdir -p "$fbraiz/lock"
  for item in plugins intl UDF lib firebird.msg plugins.conf; do
    [ -e "$sistema/$item" ] && ln -s "$sistema/$item" "$fbraiz/$item"
  done
  fbporta=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nAuthServer = Srp\nUserManager = Srp\nWireCrypt = Enabled\nServerMode = Super\n' \
    "$fbporta" >"$fbraiz/firebird.conf"
  printf 'emissor = %s\n{\n  SecurityDatabase = emissor\n}\n' "$run/Dados/DADOS.FDB" >"$fbraiz/databases.conf"
  export FIREBIRD="$fbraiz" FIREBIRD_LOCK="$fbraiz/lock"
  echo "create or alter user SYSDBA password 'brindacol' using plugin Srp; commit;" |
    isql-fb -q -user SYSDBA emissor >"$run/firebird.log" 2>&1
  /usr/sbin/firebird >>"$run/firebird.log" 2>&1 &
  servidor_fb=$!
  unset FIREBIRD FIREBIRD_LOCK
  # The server may outlive a SIGTERM: it gets ten seconds, then SIGKILL.
  parar() {
    kill "$simulador" "$servidor_fb" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$servidor_fb" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$servidor_fb" 2>/dev/null || true
    wait 2>/dev/null || true
  }
  trap parar EXIT
  for _ in $(seq 100); do
    echo "select 1 from rdb\$database;" | isql-fb -q -user SYSDBA -password brindacol "127.0.0.1/$fbporta:emissor" \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
  sed -i "s|^PATH=.*|PATH=127.0.0.1/$fbporta:emissor|" "$run/config.ini"
  echo "== Firebird server on 127.0.0.1:$fbporta"
fi
# CPU of the Firebird server so far, in clock ticks (0 when embedded).
cpu_servidor() { if [ -n "$servidor_fb" ]; then awk '{print $14 + $15}' "/proc/$servidor_fb/stat"; else echo 0; fi; }

xsd=$(ls -d "$schemas"/PL_010_V1.30)/nfe_v4.00.xsd
tempos="$run/tempos.txt"
medidas="$run/medidas.txt"
: >"$tempos"
: >"$medidas"
TIMEFORMAT='%R %U %S'

echo "== $n emissions ($( [ "$modelo" = 1 ] && echo NFC-e || echo NF-e), database $banco), each followed by the pair on its document"
servidor_antes=$(cpu_servidor)
for i in $(seq 1 "$n"); do
  venda=$((50000 + i))
  # The emitter's exit code is checked below by the count of authorised documents.
  t=$( { time EMISSOR_TEMPOS="$tempos" "$run/emissor" "$modelo" "$venda" </dev/null >/dev/null 2>>"$run/emissor.log" || true; } 2>&1 )
  # sed reads the whole listing: head would end ls with SIGPIPE once it passes one buffer.
  arquivo=$(ls -t "$run"/NFe/*-nfe.xml | sed -n 1p)
  # The document as signed, turned back into an xmlsec template.
  python3 - "$arquivo" "$run/modelo.xml" <<'EOF'
import re, sys
xml = open(sys.argv[1], encoding="utf-8").read()
nfe = re.search(r"<NFe[ >].*?</NFe>", xml, re.S).group(0)
nfe = re.sub(r"<DigestValue>[^<]*</DigestValue>", "<DigestValue></DigestValue>", nfe)
nfe = re.sub(r"<SignatureValue>[^<]*</SignatureValue>", "<SignatureValue></SignatureValue>", nfe)
nfe = re.sub(r"<X509Data>.*?</X509Data>", "<X509Data/>", nfe, flags=re.S)
open(sys.argv[2], "w", encoding="utf-8").write('<?xml version="1.0" encoding="UTF-8"?>' + nfe)
EOF
  # PEM key and certificate: X509Data gets the signer's certificate only, as the schema wants.
  if ! p=$( { time { xmlsec1 --sign --privkey-pem "$certs/empresa.key,$certs/empresa.pem" \
                       --id-attr:Id http://www.portalfiscal.inf.br/nfe:infNFe \
                       --output "$run/assinado.xml" "$run/modelo.xml" 2>"$run/par.log" &&
                     xmllint --noout --schema "$xsd" "$run/assinado.xml" 2>>"$run/par.log"; }; } 2>&1 ); then
    echo "the pair failed on $arquivo:"; cat "$run/par.log"; exit 1
  fi
  echo "$t $p" >>"$medidas"
done
servidor_ms=$(( ($(cpu_servidor) - servidor_antes) * 1000 / $(getconf CLK_TCK) ))
autorizadas=$(ls "$run"/NFe/*-nfe.xml | wc -l)
[ "$autorizadas" -eq "$n" ] || { echo "only $autorizadas of $n documents authorised; see $run/emissor.log"; exit 1; }

python3 - "$medidas" "$tempos" "$servidor_fb" "$servidor_ms" <<'EOF'
import statistics, sys
med = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
fases = []
for linha in open(sys.argv[2]):
    d = {}
    for campo in linha.split():
        nome, valor = campo.split("=")
        d[nome] = tuple(float(v) for v in valor.split("/"))
    fases.append(d)
ms = lambda v: statistics.median(v) * 1000
parede = ms([m[0] for m in med])
cpu = ms([m[1] + m[2] for m in med])
par_parede = ms([m[3] for m in med])
par_cpu = ms([m[4] + m[5] for m in med])
danfe = statistics.median([f.get("danfe", (0, 0))[1] for f in fases])
sem_danfe = statistics.median([(m[1] + m[2]) * 1000 - f.get("danfe", (0, 0))[1] for m, f in zip(med, fases)])
print(f"\nmedians of {len(med)} emissions (ms)")
print(f"  emissor, whole process      CPU {cpu:7.1f}   wall {parede:7.1f}")
print(f"  emissor without the DANFE   CPU {sem_danfe:7.1f}")
print(f"  xmlsec1 --sign + xmllint    CPU {par_cpu:7.1f}   wall {par_parede:7.1f}")
print(f"  ratio without the DANFE     {sem_danfe / par_cpu:5.2f}x   (goal <= 1.5x)")
print(f"  ratio with the DANFE        {cpu / par_cpu:5.2f}x   (goal <= 2.0x)")
if sys.argv[3]:
    servidor = float(sys.argv[4]) / len(med)
    print(f"  Firebird server, mean       CPU {servidor:7.1f}   (its whole CPU during the run / emissions)")
    print(f"  with the server's share: without the DANFE {(sem_danfe + servidor) / par_cpu:5.2f}x, "
          f"with it {(cpu + servidor) / par_cpu:5.2f}x")
print("\nphases (median ms: wall / CPU; 'inicio' = CPU before main)")
nomes = []
for f in fases:
    nomes += [n for n in f if n not in nomes]
for nome in nomes:
    valores = [f[nome] for f in fases if nome in f]
    if len(valores[0]) == 1:
        print(f"  {nome:14s}        {statistics.median(v[0] for v in valores):7.2f}")
    else:
        print(f"  {nome:14s} {statistics.median(v[0] for v in valores):7.2f} / {statistics.median(v[1] for v in valores):7.2f}")
EOF
