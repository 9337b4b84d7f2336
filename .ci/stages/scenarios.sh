#!/usr/bin/env bash
# The device scenario JSON Schema (device/host/scenario.schema.json): a valid
# draft-07 schema, every example scenario validates against it, and it
# accepts and refuses the same cases as the host stand-in does
# (tests/host/scenarios/cases.json). Uses Debian's python3-jsonschema.
set -euo pipefail
cd "$(dirname "$0")/../.."

python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c "import jsonschema" 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "no Python 3 with jsonschema (Debian: python3-jsonschema)" >&2
  exit 1
fi
shopt -s nullglob
scenarios=(examples/testing/scenarios/*.json)
if ((${#scenarios[@]} == 0)); then
  echo "no example scenarios in examples/testing/scenarios" >&2
  exit 1
fi
"$python" tests/host/check_scenario_schema.py device/host/scenario.schema.json \
  tests/host/scenarios/cases.json "${scenarios[@]}"
