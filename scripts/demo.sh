#!/usr/bin/env bash
# Sets up, builds and runs the demonstration of the main job on embedded defaults.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/build/tools/demo/emissor-demo" "$@"
