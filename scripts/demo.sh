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
senha="demo-1234"

echo "== Run directory $run"
rm -rf "$run"
mkdir -p "$run"
# shellcheck source=scripts/loja-comum.sh
. "$root/scripts/loja-comum.sh"

echo "== Test certificates (test CA, simulator server, one certificate per demo company)"
certificados

echo "== Authority simulator on 127.0.0.1"
iniciar_simulador --exigir-qrcode 1 --csc 0123456789ABCDEF0123456789ABCDEF --id-csc 1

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
